// Realtime "Publish to MQTT…" on the main window against a real mosquitto of the test's own.
#include "app/form1.h"
#include "live_feed.h"
#include "platform/paths.h"
#include "platform/publish_dialog.h"
#include "publish/mqtt_publisher.h"
#include "support/form_fixture.h"
#include "support/generous_wait.h"
#include "support/test_broker.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tessaro;
using tessaro::test::FormFixture;
using tessaro::test::kWaitMs;
using tessaro::test::Subscriber;
using tessaro::test::TestBroker;
using tessaro::test::feed_live;
using tessaro::test::live_frame_bytes;

class TstPublishing : public QObject {
    Q_OBJECT
    std::unique_ptr<FormFixture> f;
    std::unique_ptr<TestBroker> broker;

    PublishRequest entry(const QString& name = "bench-1") const {
        PublishRequest r;
        r.url = QString("mqtt://127.0.0.1:%1/test").arg(broker->port());
        r.name = name;
        r.user = "meter";
        r.password = "secret";
        r.ha_discovery = true;
        return r;
    }

private slots:
    void init() {
        f = std::make_unique<FormFixture>();
        f->form->live_skip = 9; // past the two frames every restart hides
        broker = std::make_unique<TestBroker>(f->xdg.root());
        QVERIFY(broker->requireLogin("meter", "secret"));
    }
    void cleanup() {
        f.reset();
        broker.reset();
    }

    void publishesTheWindowsReadings() {
        // Catches window readings not published, published under other topics or fields than the
        // command-line monitor's, a password file others can read, or "Stop publishing" that leaves
        // the meter "online".
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#", "homeassistant/#"}, {}, {"meter", "secret"});
        QVERIFY(sub.waitReady());
        Form1& form = *f->form;
        f->user.publish_entries.enqueue(entry());
        form.publish_action->trigger();
        QVERIFY(form.publisher);
        QVERIFY(!form.publish_action->isEnabled());
        QVERIFY(form.stop_publish_action->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/bench-1/status"), QByteArray("online"), kWaitMs);

        feed_live(form, live_frame_bytes(123, 0x41));
        feed_live(form, live_frame_bytes(4000, 0x41, true));
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/bench-1/reading").size(), 2, kWaitMs);
        const QJsonObject first = QJsonDocument::fromJson(sub.messages("test/bench-1/reading").at(0)).object();
        QCOMPARE(first.value("current_a").toDouble(), 0.0123);
        QCOMPARE(first.value("shown").toString(), "12.3mA");
        QCOMPARE(first.value("alarm").toString(), "not locked");
        const QJsonObject second = QJsonDocument::fromJson(sub.messages("test/bench-1/reading").at(1)).object();
        QVERIFY(second.value("current_a").isNull());
        QVERIFY(second.value("overload").toBool());
        QVERIFY(second.value("low_battery").toBool());
        QVERIFY(!sub.last("homeassistant/sensor/tessaro_bench-1/current/config").isEmpty());
        QVERIFY(!sub.last("test/bench-1/meter").isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(form.stop_publish_action->toolTip().contains("connected, 2 readings published"), kWaitMs);
        QVERIFY(form.Text40->toolTip().contains("Publishing to mqtt://"));

        // Kept for the next time; the password only for its owner.
        const QFileInfo password(paths::config_dir() + "/mqtt-password");
        QVERIFY(password.exists());
        QCOMPARE(password.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        form.stop_publishing();
        QVERIFY(!form.publisher);
        QVERIFY(form.publish_action->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/bench-1/status"), QByteArray("offline"), kWaitMs);
        form.publish_action->trigger(); // cancelled
        QCOMPARE(f->user.publish_proposals.size(), 2);
        const PublishRequest again = f->user.publish_proposals.last();
        QCOMPARE(again.url, entry().url);
        QCOMPARE(again.name, "bench-1");
        QCOMPARE(again.password, "secret");
        QVERIFY(again.ha_discovery);
        QVERIFY(!form.publisher);
    }

    void brokerAwayQueuesAndTells() {
        // Catches readings lost while the broker is down at the start, or a state the tooltips do not tell.
        Form1& form = *f->form;
        f->user.publish_entries.enqueue(entry());
        form.start_publishing();
        QVERIFY(form.publisher);
        feed_live(form, live_frame_bytes(100, 0x41));
        feed_live(form, live_frame_bytes(200, 0x41));
        feed_live(form, live_frame_bytes(300, 0x41));
        QTRY_VERIFY_WITH_TIMEOUT(form.stop_publish_action->toolTip().contains("reconnecting (cannot reach the broker"), kWaitMs);
        QVERIFY2(form.Text29->toolTip().contains("3 queued"), qPrintable(form.Text29->toolTip()));
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#"}, {}, {"meter", "secret"});
        QVERIFY(sub.waitReady());
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/bench-1/reading").size(), 3, kWaitMs);
        QCOMPARE(QJsonDocument::fromJson(sub.messages("test/bench-1/reading").at(2)).object().value("count").toInt(), 300);
        // No box for a broker that is merely away.
        QCOMPARE(f->user.messages.size(), 0);
    }

    void refusalsAreTold_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("told");
        QTest::newRow("wrong password") << "" << "wrong" << "check the user name \"meter\"";
        QTest::newRow("unknown host") << "mqtt://no-such-host.invalid/test" << "secret" << "unknown broker host";
    }
    void refusalsAreTold() {
        // Catches a wrong password or host that publishing hides, or tells again at every retry.
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(QString, told);
        QVERIFY(broker->start());
        PublishRequest r = entry();
        if (!url.isEmpty()) r.url = url;
        r.password = password;
        f->user.publish_entries.enqueue(r);
        f->form->start_publishing();
        QTRY_COMPARE_WITH_TIMEOUT(f->user.messages.size(), 1, kWaitMs);
        QVERIFY2(f->user.messages[0].text.contains(told), qPrintable(f->user.messages[0].text));
        QTRY_VERIFY_WITH_TIMEOUT(f->form->stop_publish_action->toolTip().contains(told), kWaitMs);
        // Two more attempts fail without another box.
        QSignalSpy attempts(f->form->publisher, &MqttPublisher::stateChanged);
        QTRY_VERIFY_WITH_TIMEOUT(attempts.count() >= 4, kWaitMs);
        QCOMPARE(f->user.messages.size(), 1);
    }

    void badEntriesAreRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cafile");
        QTest::addColumn<QString>("told");
        const QString readable = QCoreApplication::applicationFilePath();
        QTest::newRow("not mqtt") << "http://host" << "m" << "" << "mqtt://";
        QTest::newRow("password in URL") << "mqtt://u:p@host" << "m" << "" << "no password";
        QTest::newRow("bad name") << "mqtt://host" << "a b" << "" << "meter name";
        QTest::newRow("CA file on plain mqtt") << "mqtt://host" << "m" << readable << "mqtts://";
        QTest::newRow("CA file missing") << "mqtts://host" << "m" << "/nonexistent/ca.pem" << "cannot read the CA file /nonexistent/ca.pem";
        QTest::newRow("CA file a folder") << "mqtts://host" << "m" << "/" << "cannot read the CA file /";
    }
    void badEntriesAreRefused() {
        // Catches an entry that cannot work accepted and publishing started with it.
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, cafile);
        QFETCH(QString, told);
        PublishRequest r = entry();
        r.url = url;
        r.name = name;
        r.cafile = cafile;
        f->user.publish_entries.enqueue(r);
        f->form->start_publishing();
        QCOMPARE(f->user.publish_problems.size(), 1);
        QVERIFY2(f->user.publish_problems.first().contains(told), qPrintable(f->user.publish_problems.first()));
        QVERIFY(!f->form->publisher);
        QVERIFY(!QFileInfo::exists(paths::config_dir() + "/mqtt.json"));
    }

    void meterMessageFollowsTheLink() {
        // Catches a retained meter message that still says the link is up after the window lost
        // it, that waits for a reading to say it is back, or that names a live link once
        // publishing stopped.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#"}, {}, {"meter", "secret"});
        QVERIFY(sub.waitReady());
        Form1& form = *f->form;
        const QString topic = "test/bench-1/meter";
        auto link_up = [&] { return QJsonDocument::fromJson(sub.last(topic)).object().value("link_up"); };
        auto link = [&] { return QJsonDocument::fromJson(sub.last(topic)).object().value("link").toString(); };
        f->user.publish_entries.enqueue(entry());
        form.start_publishing();
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/bench-1/status"), QByteArray("online"), kWaitMs);
        // Told at once, before any reading: the link is not up yet.
        QTRY_VERIFY_WITH_TIMEOUT(!sub.last(topic).isEmpty(), kWaitMs);
        QCOMPARE(link_up(), QJsonValue(false));

        form.rx_bytes = QByteArray("\x19\x64", 2); // the meter's answer to the port check, 6500
        form.port_check_reply();
        QCOMPARE(form.Text40->text(), "Connect Success");
        QTRY_COMPARE_WITH_TIMEOUT(link_up(), QJsonValue(true), kWaitMs);
        QCOMPARE(link(), "Connect Success");

        // The port is closed in this window: the next link tick finds the link gone.
        form.Timer1_Timer();
        QCOMPARE(form.Text40->text(), "Connection Fail");
        QTRY_COMPARE_WITH_TIMEOUT(link_up(), QJsonValue(false), kWaitMs);
        QCOMPARE(link(), "Connection Fail");

        form.port_check_reply();
        QTRY_COMPARE_WITH_TIMEOUT(link_up(), QJsonValue(true), kWaitMs);

        form.stop_publishing();
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/bench-1/status"), QByteArray("offline"), kWaitMs);
        QCOMPARE(link(), "ended");
        QCOMPARE(link_up(), QJsonValue(false));
        // The link's changes after the end reach nobody.
        const qsizetype told = sub.messages(topic).size();
        form.Timer1_Timer();
        QTest::qWait(300);
        QCOMPARE(sub.messages(topic).size(), told);
    }

    void quittingSaysTheLinkEnded() {
        // Catches a window that quits while publishing and leaves its meter "online" with a live
        // link on the broker until the keep-alive runs out.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#"}, {}, {"meter", "secret"});
        QVERIFY(sub.waitReady());
        Form1& form = *f->form;
        f->user.publish_entries.enqueue(entry());
        form.start_publishing();
        form.rx_bytes = QByteArray("\x19\x64", 2);
        form.port_check_reply();
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(sub.last("test/bench-1/meter")).object().value("link_up"),
                                  QJsonValue(true), kWaitMs);
        form.exit_program();
        QVERIFY(!form.publisher);
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/bench-1/status"), QByteArray("offline"), kWaitMs);
        QCOMPARE(QJsonDocument::fromJson(sub.last("test/bench-1/meter")).object().value("link").toString(), "ended");
    }

    void caFileIsKeptAndUsed() {
        // Catches a private certificate authority that the publisher never gets, or that is
        // forgotten by the next "Publish to MQTT…".
        const QString ca = f->xdg.root() + "/site-ca.pem";
        QFile file(ca);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\n");
        file.close();
        PublishRequest r = entry();
        r.url = QString("mqtts://127.0.0.1:%1/test").arg(tessaro::test::free_tcp_port());
        r.cafile = ca;
        f->user.publish_entries.enqueue(r);
        Form1& form = *f->form;
        form.start_publishing();
        QVERIFY(form.publisher);
        QCOMPARE(form.publisher->settings().cafile, ca);
        QVERIFY(form.publisher->settings().target.tls);
        form.stop_publishing();
        form.publish_action->trigger(); // cancelled
        QCOMPARE(f->user.publish_proposals.last().cafile, ca);
        // Taken away again: the system's authorities, and the file says so.
        r.cafile.clear();
        f->user.publish_entries.enqueue(r);
        form.start_publishing();
        QVERIFY(form.publisher);
        QVERIFY(form.publisher->settings().cafile.isEmpty());
        form.stop_publishing();
        form.publish_action->trigger();
        QVERIFY(f->user.publish_proposals.last().cafile.isEmpty());
    }

    void dialogCarriesTheCaFile() {
        // Catches a CA file field that does not show the kept file, loses what the operator typed,
        // or lets an entry the check refuses through.
        PublishRequest proposed = entry();
        proposed.cafile = "/etc/site/ca.pem";
        QStringList checked;
        PublishDialog dialog(nullptr, proposed, [&checked](const PublishRequest& r) {
            checked << r.cafile;
            return r.cafile.startsWith("/bad") ? QStringLiteral("cannot read the CA file %1").arg(r.cafile) : QString();
        });
        auto* field = dialog.findChild<QLineEdit*>("broker_cafile");
        QVERIFY(field);
        QCOMPARE(field->text(), "/etc/site/ca.pem");
        QCOMPARE(dialog.request().cafile, "/etc/site/ca.pem");
        QVERIFY(dialog.findChild<QPushButton*>("browse_cafile"));
        field->setText("  /bad/ca.pem ");
        dialog.accept();
        QCOMPARE(checked.last(), "/bad/ca.pem");
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        auto* problem = dialog.findChild<QLabel*>("publish_problem");
        QVERIFY(problem && !problem->isHidden());
        QVERIFY(problem->text().contains("/bad/ca.pem"));
        field->clear();
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.request().cafile.isEmpty());
        // The rest of the entry is untouched by the new field.
        QCOMPARE(dialog.request().url, proposed.url);
        QCOMPARE(dialog.request().password, proposed.password);
    }
};

QTEST_MAIN(TstPublishing)
#include "tst_publishing.moc"
