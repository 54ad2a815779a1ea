// Broker URLs, meter names and topics: the rules that decide where readings go.
#include "publish/ha_discovery.h"
#include "publish/mqtt_target.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <chrono>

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
        QTest::newRow("empty level collapsed") << "mqtt://broker/a//b" << true << false << "" << "broker" << 1883 << "a/b";
        QTest::newRow("slashes at the ends") << "mqtt://broker//a/b//" << true << false << "" << "broker" << 1883 << "a/b";
        QTest::newRow("only slashes") << "mqtt://broker///" << true << false << "" << "broker" << 1883 << "tessaro";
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

    void prefixes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("prefix"); // empty: refused
        QTest::newRow("plain") << "homeassistant" << "homeassistant";
        QTest::newRow("slashes at the ends") << "/ha/" << "ha";
        QTest::newRow("doubled slashes") << "//site///hall//" << "site/hall";
        QTest::newRow("spaces are a level's own") << "my site/hall" << "my site/hall";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only slashes") << "///" << "";
        QTest::newRow("wildcard +") << "/ha/+/" << "";
        QTest::newRow("wildcard #") << "ha/#" << "";
        QTest::newRow("control character") << "ha\tx" << "";
        QTest::newRow("too long") << QString(201, u'a') << "";
        QTest::newRow("longest") << "/" + QString(200, u'a') + "/" << QString(200, u'a');
    }
    void prefixes() {
        // Catches a prefix that makes topics with empty levels ("/ha//sensor/..."), or one with
        // wildcards that a broker refuses to publish to.
        QFETCH(QString, typed);
        QFETCH(QString, prefix);
        QString error;
        const auto got = normalise_topic_prefix(typed, error);
        QCOMPARE(got.value_or(QString()), prefix);
        QCOMPARE(error.isEmpty(), !prefix.isEmpty());
        if (!got) return;
        QVERIFY(!got->startsWith(u'/') && !got->endsWith(u'/') && !got->contains("//"));
        const auto config = ha_discovery_messages(*got, "tessaro", "m1", "1.0", std::chrono::milliseconds(500)).first();
        QCOMPARE(config.topic, prefix + "/sensor/tessaro_m1/current/config");
    }

    void defaultNames_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("name");
        QTest::newRow("host and port") << "gw-hall" << "port1" << "gw-hall-port1";
        QTest::newRow("domain dropped") << "gw-hall.plant.example" << "port1" << "gw-hall-port1";
        QTest::newRow("odd host characters") << "gw hall+1" << "port1" << "gw_hall_1-port1";
        QTest::newRow("no host") << "" << "port1" << "port1";
        QTest::newRow("unusable host") << "+++" << "port1" << "port1";
        QTest::newRow("long host cut") << QString(63, u'f') << "port2" << QString(24, u'f') + "-port2";
        QTest::newRow("by-id that fits") << "gw" << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                         << "gw-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        // The hash is fixed by the whole name: the same meter keeps its name from run to run and
        // from machine to machine of the same host name.
        QTest::newRow("long by-id") << "gw" << "usb-FTDI_Dual_RS232-HS_Serial_Converter_with_a_long_name_FT4NQ2B7-if01-port0"
                                    << "gw-usb-FTDI_Dual_RS232-HS_Serial_Conve-822ba4ab-NQ2B7-if01-port0";
    }
    void defaultNames() {
        // Catches a default name that is no valid meter name, or one that loses the host.
        QFETCH(QString, host);
        QFETCH(QString, local);
        QFETCH(QString, name);
        QCOMPARE(meter_name_on_host(host, local), name);
        QVERIFY(valid_meter_name(name));
    }

    void longNamesStayApart_data() {
        QTest::addColumn<QString>("host_a");
        QTest::addColumn<QString>("local_a");
        QTest::addColumn<QString>("host_b");
        QTest::addColumn<QString>("local_b");
        const QString dual = "usb-FTDI_Dual_RS232-HS_Serial_Converter_with_a_long_product_name_FT4NQ2B7-if0%1-port0";
        QTest::newRow("two ports of one dual adapter") << "gw" << dual.arg(0) << "gw" << dual.arg(1);
        QTest::newRow("same port on two gateways") << "gw-a" << dual.arg(0) << "gw-b" << dual.arg(0);
        const QString two = "usb-Maker_Product_%1_with_a_very_long_name_indeed_and_more_words_here-if00-port0";
        QTest::newRow("differing only in the part cut out") << "gw" << two.arg("A1") << "gw" << two.arg("B2");
        QTest::newRow("two gateways, port 1") << "gateway-one" << "port1" << "gateway-two" << "port1";
    }
    void longNamesStayApart() {
        // Catches two meters published under one name: a long device name cut before the part that
        // tells them apart (two ports of one dual adapter), or two gateways with a meter on the same port.
        QFETCH(QString, host_a);
        QFETCH(QString, local_a);
        QFETCH(QString, host_b);
        QFETCH(QString, local_b);
        const QString a = meter_name_on_host(host_a, local_a);
        const QString b = meter_name_on_host(host_b, local_b);
        QVERIFY2(a != b, qPrintable(a));
        for (const QString& n : {a, b}) QVERIFY2(valid_meter_name(n), qPrintable(n));
        QCOMPARE(meter_name_on_host(host_a, local_a), a);
        // Where it had to be cut, the end (interface and port) is still there to read.
        if ((host_a + '-' + local_a).size() > 64) QVERIFY(a.endsWith(local_a.right(16)));
    }

    void entityIds_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << "sensor" << "m1" << "current" << "sensor.tessaro_m1_current";
        QTest::newRow("upper case and dash") << "binary_sensor" << "Hall-2" << "low_battery" << "binary_sensor.tessaro_hall_2_low_battery";
        QTest::newRow("runs of others") << "binary_sensor" << "usb-Prolific_Co__1_x" << "alarm" << "binary_sensor.tessaro_usb_prolific_co_1_x_alarm";
        QTest::newRow("ends with underscore") << "sensor" << "m_" << "current" << "sensor.tessaro_m_current";
    }
    void entityIds() {
        // Catches an entity id Home Assistant refuses (upper case, '-', doubled or trailing '_').
        QFETCH(QString, component);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, id);
        QCOMPARE(ha_entity_id(component, name, key), id);
    }

    void expiry_data() {
        QTest::addColumn<int>("poll_ms");
        QTest::addColumn<int>("seconds");
        QTest::newRow("the window's 500 ms") << 500 << 5;
        QTest::newRow("fastest monitor") << 100 << 5;
        QTest::newRow("rounded up") << 1500 << 8;
        QTest::newRow("slow monitor") << 10000 << 50;
    }
    void expiry() {
        // Catches values kept for ever by Home Assistant after the meter fell silent, or dropped
        // between two ordinary readings.
        QFETCH(int, poll_ms);
        QFETCH(int, seconds);
        QCOMPARE(ha_expire_after(std::chrono::milliseconds(poll_ms)).count(), seconds);
    }

    void discovery() {
        // Catches discovery configs Home Assistant would reject, ignore from 2026.4 (object_id),
        // attach to separate devices, or show as available while the meter's link is down.
        const auto messages = ha_discovery_messages("homeassistant", "site/hall", "Hall-2", "1.2.3", std::chrono::milliseconds(1000));
        QCOMPARE(messages.size(), 3);
        const QStringList topics{"homeassistant/sensor/tessaro_Hall-2/current/config",
                                 "homeassistant/binary_sensor/tessaro_Hall-2/low_battery/config",
                                 "homeassistant/binary_sensor/tessaro_Hall-2/alarm/config"};
        const QStringList entity_ids{"sensor.tessaro_hall_2_current", "binary_sensor.tessaro_hall_2_low_battery",
                                     "binary_sensor.tessaro_hall_2_alarm"};
        const QStringList classes{"current", "battery", "problem"};
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const MqttMessage& m = messages.at(i);
            QVERIFY(m.retain);
            QCOMPARE(m.topic, topics.at(i));
            const QJsonObject c = QJsonDocument::fromJson(m.payload).object();
            QCOMPARE(c.value("state_topic").toString(), "site/hall/Hall-2/reading");
            QCOMPARE(c.value("unique_id").toString(), "tessaro_Hall-2_" + m.topic.section('/', 3, 3));
            QCOMPARE(c.value("default_entity_id").toString(), entity_ids.at(i));
            QVERIFY(!c.contains("object_id"));
            QCOMPARE(c.value("device_class").toString(), classes.at(i));
            QCOMPARE(c.value("expire_after").toInt(), 5);
            QVERIFY(!c.value("value_template").toString().isEmpty());

            const QJsonObject origin = c.value("origin").toObject();
            QCOMPARE(origin.value("name").toString(), "Tessaro");
            QCOMPARE(origin.value("sw_version").toString(), "1.2.3");
            QVERIFY(QUrl(origin.value("support_url").toString()).isValid());
            QVERIFY(!origin.value("support_url").toString().isEmpty());

            const QJsonObject device = c.value("device").toObject();
            QCOMPARE(device.value("identifiers").toArray(), QJsonArray{"tessaro_Hall-2"});
            QCOMPARE(device.value("name").toString(), "Tessaro Hall-2");
            QCOMPARE(device.value("sw_version").toString(), "1.2.3");

            // Available only while the publisher is online and the link is up.
            QVERIFY(!c.contains("availability_topic"));
            QCOMPARE(c.value("availability_mode").toString(), "all");
            const QJsonArray availability = c.value("availability").toArray();
            QCOMPARE(availability.size(), 2);
            const QJsonObject status = availability.at(0).toObject();
            QCOMPARE(status.value("topic").toString(), "site/hall/Hall-2/status");
            QCOMPARE(status.value("payload_available").toString(), "online");
            QCOMPARE(status.value("payload_not_available").toString(), "offline");
            QVERIFY(!status.contains("value_template"));
            const QJsonObject link = availability.at(1).toObject();
            QCOMPARE(link.value("topic").toString(), "site/hall/Hall-2/meter");
            QCOMPARE(link.value("value_template").toString(), "{{ 'online' if value_json.link_up else 'offline' }}");
            QCOMPARE(link.value("payload_available").toString(), "online");
            QCOMPARE(link.value("payload_not_available").toString(), "offline");

            if (i == 0) {
                QCOMPARE(c.value("unit_of_measurement").toString(), "A");
                QCOMPARE(c.value("state_class").toString(), "measurement");
                QVERIFY(!c.contains("payload_on"));
            } else {
                QCOMPARE(c.value("payload_on").toString(), "ON");
                QCOMPARE(c.value("payload_off").toString(), "OFF");
                QVERIFY(!c.contains("unit_of_measurement"));
            }
        }
        // Removal empties exactly the configs that were announced.
        const auto removal = ha_removal_messages("homeassistant", "Hall-2");
        QCOMPARE(removal.size(), messages.size());
        for (qsizetype i = 0; i < removal.size(); ++i) {
            QCOMPARE(removal.at(i).topic, messages.at(i).topic);
            QVERIFY(removal.at(i).payload.isEmpty());
            QVERIFY(removal.at(i).retain);
        }
    }
};

QTEST_GUILESS_MAIN(TstMqttTarget)
#include "tst_mqtt_target.moc"
