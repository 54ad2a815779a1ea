// The publisher on its own against a real mosquitto: the bounded queue while the broker is away.
#include "publish/mqtt_publisher.h"
#include "support/generous_wait.h"
#include "support/pty_pair.h"
#include "support/test_broker.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessaro;
using tessaro::test::kWaitMs;
using tessaro::test::Subscriber;
using tessaro::test::TempXdg;
using tessaro::test::TestBroker;

class TstMqttPublisher : public QObject {
    Q_OBJECT
private slots:
    void fullQueueDropsTheOldest() {
        // Catches a queue that grows without bound while the broker is away, drops the newest
        // instead of the oldest, loses the kept ones' order, or does not count what it dropped.
        TempXdg xdg;
        TestBroker broker(xdg.root());
        // A persistent subscriber, known to the broker before it goes away, gets what is
        // published as soon as the broker is back.
        QVERIFY(broker.start());
        Subscriber sub(broker.port(), {"test/q/reading"}, "tst-q");
        QVERIFY(sub.waitReady());
        broker.stop();
        MqttSettings s;
        QString error;
        s.target = *parse_mqtt_url(broker.url(), error);
        s.name = "q";
        s.queue_limit = 5;
        MqttPublisher publisher(s);
        QSignalSpy dropped(&publisher, &MqttPublisher::readingsDropped);
        QSignalSpy problems(&publisher, &MqttPublisher::problem);
        QVERIFY(publisher.start());
        for (int i = 1; i <= 8; ++i) publisher.publishReading(QByteArray::number(i));
        QCOMPARE(publisher.status().queued, 5);
        QCOMPARE(publisher.status().dropped, 3);
        QCOMPARE(dropped.count(), 3);
        QCOMPARE(dropped.last().at(0).toLongLong(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.status().state, MqttState::Waiting, kWaitMs);
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.first().at(0).value<MqttProblem>(), MqttProblem::Unreachable);

        QVERIFY(broker.start());
        // The next attempt comes within 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/q/reading"),
                                  (QList<QByteArray>{"4", "5", "6", "7", "8"}), kWaitMs);
        // The subscriber may have them before the broker's acknowledgements reach the publisher.
        QTRY_COMPARE_WITH_TIMEOUT(publisher.status().queued, 0, kWaitMs);
        QCOMPARE(publisher.status().published, 5);
        QCOMPARE(problems.count(), 1);
    }

    void repeatingFaultIsCountedNotRepeated() {
        // Catches a fault told again at every attempt (a line per retry in a service's journal),
        // a count that never comes, or attempts that do not back off.
        MqttSettings s;
        QString error;
        s.target = *parse_mqtt_url(QString("mqtt://127.0.0.1:%1/test").arg(tessaro::test::free_tcp_port()), error);
        s.name = "r";
        s.repeat_report = std::chrono::seconds(3);
        MqttPublisher publisher(s);
        QSignalSpy problems(&publisher, &MqttPublisher::problem);
        QSignalSpy repeats(&publisher, &MqttPublisher::problemRepeats);
        QSignalSpy states(&publisher, &MqttPublisher::stateChanged);
        QVERIFY(publisher.start());
        publisher.publishReading("1");
        QTest::qWait(8000);
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.first().at(0).value<MqttProblem>(), MqttProblem::Unreachable);
        QVERIFY(repeats.count() >= 1);
        QCOMPARE(repeats.first().at(1).toString(), problems.first().at(1).toString());
        QVERIFY(repeats.first().at(2).toLongLong() >= 1);
        // Attempts after 1, 2 and 4 s: three or four in 8 s, not eight.
        const auto attempts = std::count_if(states.begin(), states.end(), [](const QList<QVariant>& a) {
            return a.at(0).value<MqttState>() == MqttState::Connecting;
        });
        QVERIFY2(attempts >= 3 && attempts <= 4, qPrintable(QString::number(attempts)));
        QCOMPARE(publisher.status().queued, 1);
        QCOMPARE(publisher.status().published, 0);
    }
};

QTEST_GUILESS_MAIN(TstMqttPublisher)
#include "tst_mqtt_publisher.moc"
