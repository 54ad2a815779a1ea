// Broker URLs, meter names and topics: the rules that decide where readings go.
#include "publish/ha_discovery.h"
#include "publish/mqtt_target.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tessaro;

class TstMqttTarget : public QObject {
    Q_OBJECT
private slots:
    void urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("bare host") << "mqtt://broker" << true << false << "" << "broker" << 1883 << "tessaro";
        QTest::newRow("all parts") << "mqtt://meter@broker.lan:1884/site/hall" << true << false << "meter" << "broker.lan" << 1884 << "site/hall";
        QTest::newRow("tls default port") << "mqtts://broker/x/" << true << true << "" << "broker" << 8883 << "x";
        QTest::newRow("ipv6") << "mqtt://[::1]:1999" << true << false << "" << "::1" << 1999 << "tessaro";
        QTest::newRow("password") << "mqtt://meter:secret@broker" << false << false << "" << "" << 0 << "";
        QTest::newRow("empty password") << "mqtt://meter:@broker" << false << false << "" << "" << 0 << "";
        QTest::newRow("colon in the prefix is no password") << "mqtt://broker:1883/a:b@c" << true << false << "" << "broker" << 1883 << "a:b@c";
        QTest::newRow("other scheme") << "tcp://broker" << false << false << "" << "" << 0 << "";
        QTest::newRow("no scheme") << "broker:1883" << false << false << "" << "" << 0 << "";
        QTest::newRow("no host") << "mqtt:///x" << false << false << "" << "" << 0 << "";
        QTest::newRow("port 0") << "mqtt://broker:0" << false << false << "" << "" << 0 << "";
        QTest::newRow("port too big") << "mqtt://broker:65536" << false << false << "" << "" << 0 << "";
        QTest::newRow("wildcard +") << "mqtt://broker/a/+/b" << false << false << "" << "" << 0 << "";
        QTest::newRow("wildcard #") << "mqtt://broker/%23" << false << false << "" << "" << 0 << "";
        QTest::newRow("empty level") << "mqtt://broker/a//b" << false << false << "" << "" << 0 << "";
        QTest::newRow("query") << "mqtt://broker/a?x=1" << false << false << "" << "" << 0 << "";
    }
    void urls() {
        // Catches a URL taken apart wrongly, a password accepted on the command line, or a prefix
        // that would subscribe-match other topics or make empty levels.
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QString error;
        const auto t = parse_mqtt_url(url, error);
        QCOMPARE(t.has_value(), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(bool, tls);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, prefix);
        QCOMPARE(t->tls, tls);
        QCOMPARE(t->user, user);
        QCOMPARE(t->host, host);
        QCOMPARE(t->port, port);
        QCOMPARE(t->prefix, prefix);
        // The shown URL reads back to the same target.
        const auto again = parse_mqtt_url(mqtt_url_text(*t), error);
        QVERIFY(again);
        QCOMPARE(again->host, host);
        QCOMPARE(again->port, port);
        QCOMPARE(again->prefix, prefix);
        QCOMPARE(again->user, user);
    }

    void names_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("by-id") << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                               << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        QTest::newRow("odd characters") << "/dev/serial/by-id/usb-Prolific+Co.#1 x" << "usb-Prolific_Co__1_x";
        QTest::newRow("plain device") << "/dev/ttyUSB0" << "ttyUSB0";
        QTest::newRow("nothing usable") << "/dev/+++" << "";
    }
    void names() {
        // Catches a device name turned into a topic level with wildcards or slashes in it.
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(meter_name_from_device(device), name);
        if (!name.isEmpty()) QVERIFY(valid_meter_name(name));
        QVERIFY(!valid_meter_name("a/b"));
        QVERIFY(!valid_meter_name(""));
        QVERIFY(!valid_meter_name(QString(65, u'a')));
        QCOMPARE(mqtt_topics("site/hall", "m1").status, "site/hall/m1/status");
    }

    void discovery() {
        // Catches discovery configs Home Assistant would reject or attach to separate devices.
        const auto messages = ha_discovery_messages("homeassistant", "tessaro", "m1", "1.0");
        QCOMPARE(messages.size(), 3);
        for (const MqttMessage& m : messages) {
            QVERIFY(m.retain);
            QVERIFY2(m.topic.startsWith("homeassistant/") && m.topic.endsWith("/config"), qPrintable(m.topic));
            const QJsonObject c = QJsonDocument::fromJson(m.payload).object();
            QCOMPARE(c.value("state_topic").toString(), "tessaro/m1/reading");
            QCOMPARE(c.value("availability_topic").toString(), "tessaro/m1/status");
            QCOMPARE(c.value("device").toObject().value("identifiers").toArray().first().toString(), "tessaro_m1");
            QVERIFY(c.value("unique_id").toString().startsWith("tessaro_m1_"));
        }
        const QJsonObject current = QJsonDocument::fromJson(messages.first().payload).object();
        QCOMPARE(messages.first().topic, "homeassistant/sensor/tessaro_m1/current/config");
        QCOMPARE(current.value("unit_of_measurement").toString(), "A");
        QCOMPARE(current.value("device_class").toString(), "current");
        QCOMPARE(current.value("state_class").toString(), "measurement");
    }
};

QTEST_GUILESS_MAIN(TstMqttTarget)
#include "tst_mqtt_target.moc"
