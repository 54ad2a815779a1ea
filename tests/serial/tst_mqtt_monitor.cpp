// tessaro-cli monitor --mqtt against a real mosquitto of the test's own and the meter simulator on a pseudo-terminal.
#include "cli_common.h"
#include "meter_sim.h"
#include "platform/paths.h"
#include "publish/mqtt_target.h"
#include "support/cli_run.h"
#include "support/generous_wait.h"
#include "support/pty_pair.h"
#include "support/stale_locks.h"
#include "support/test_broker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <memory>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro;
using tessaro::test::kWaitMs;
using tessaro::test::Subscriber;
using tessaro::test::TempXdg;
using tessaro::test::TestBroker;

namespace {

using Run = tessaro::test::CliRun;

// tessaro-cli's exit status for a device, link or output failure.
constexpr int kFailureStatus = 1;

Run run_cli(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return tessaro::test::run_program(QStringLiteral(CLI_EXE), args, 120000, env);
}

QList<QByteArray> lines_of(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// The default name of the meter behind port 3 on this machine ("HOST-port3").
QString port3() { return meter_name_on_host(QSysInfo::machineHostName(), QStringLiteral("port3")); }

// What a subscriber arriving now gets on the topic: its retained message, or nothing.
QByteArray retained(quint16 port, const QString& topic) {
    Subscriber late(port, {topic});
    if (!late.waitReady()) return QByteArrayLiteral("no subscription");
    // The broker's uptime comes every second: by its second copy the retained messages are in.
    if (!QTest::qWaitFor([&] { return late.messages("$SYS/broker/uptime").size() >= 2; }, kWaitMs))
        return QByteArrayLiteral("no second uptime");
    return late.last(topic);
}

// A fast meter behind port 3.
MeterSimOptions meter() {
    MeterSimOptions o;
    o.link = paths::port_map_entry(3);
    o.pacing = false;
    o.wave = LiveWave::Ramp;
    return o;
}

// The times of the readings in a CSV live log (its first column, after the header).
QSet<QByteArray> logged_times(const QString& path) {
    QList<QByteArray> lines = lines_of(read_file(path));
    QSet<QByteArray> times;
    for (qsizetype i = 1; i < lines.size(); ++i) times.insert(lines.at(i).split(',').first());
    return times;
}

// The times of the readings a subscriber got (a repeat after a reconnect counts once).
QSet<QByteArray> received_times(const Subscriber& sub, const QString& topic) {
    QSet<QByteArray> times;
    for (const QByteArray& m : sub.messages(topic)) times.insert(json(m).value("time").toString().toUtf8());
    return times;
}

// A broker stand-in that accepts every connection, answers CONNECT with a CONNACK and closes it
// at once; it prints one line per connection. An old one refuses MQTT 5 as MQTT 3.1.1 brokers do.
class DroppingBroker {
public:
    explicit DroppingBroker(bool mqtt311_only) {
        port_ = tessaro::test::free_tcp_port();
        process_.start("python3", {"-u", "-c", R"(
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
while True:
    c, _ = s.accept()
    data = c.recv(4096)
    if not data:
        c.close()
        continue
    i = 1
    while len(data) > i and data[i] & 0x80: i += 1
    level = data[i + 7] if len(data) > i + 7 else 4
    try:
        if level == 5:
            c.sendall(b"\x20\x02\x00\x01" if sys.argv[2] == "old" else b"\x20\x03\x00\x00\x00")
        else:
            c.sendall(b"\x20\x02\x00\x00")
    except OSError:
        pass
    c.close()
    print("connection", level, flush=True)
)", QString::number(port_), mqtt311_only ? "old" : "new"});
    }
    ~DroppingBroker() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool waitReady() { return process_.waitForStarted(10000) && tessaro::test::wait_listening(port_); }
    quint16 port() const { return port_; }
    int connections() {
        taken_ += process_.readAllStandardOutput();
        return static_cast<int>(taken_.count("connection"));
    }
    int connections(int level) const {
        return static_cast<int>(taken_.count("connection " + QByteArray::number(level) + "\n"));
    }

private:
    QProcess process_;
    QByteArray taken_;
    quint16 port_ = 0;
};

// A listening socket that never accepts: TCP connects, the broker never answers.
class SilentBroker {
public:
    SilentBroker() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentBroker() { ::close(fd_); }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace

class TstMqttMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<TempXdg> xdg;
    std::unique_ptr<TestBroker> broker;

    // The Home Assistant discovery messages of meter `name` carry what Home Assistant needs.
    void checkDiscovery(const Subscriber& sub, const QString& name) {
        QStringList ids;
        for (const auto& [component, key] : {std::pair{"sensor", "current"}, {"binary_sensor", "low_battery"},
                                             {"binary_sensor", "alarm"}}) {
            const QString topic = QString("homeassistant/%1/tessaro_%2/%3/config").arg(component, name, key);
            const QJsonObject c = json(sub.last(topic));
            QVERIFY2(!c.isEmpty(), qPrintable(topic));
            QCOMPARE(c.value("state_topic").toString(), "test/" + name + "/reading");
            const QJsonArray availability = c.value("availability").toArray();
            QCOMPARE(availability.size(), 2);
            QCOMPARE(availability.at(0).toObject().value("topic").toString(), "test/" + name + "/status");
            QCOMPARE(availability.at(1).toObject().value("topic").toString(), "test/" + name + "/meter");
            QCOMPARE(c.value("availability_mode").toString(), "all");
            QCOMPARE(c.value("default_entity_id").toString().section('.', 0, 0), QLatin1String(component));
            QVERIFY(c.value("expire_after").toInt() >= 1);
            QCOMPARE(c.value("origin").toObject().value("name").toString(), "Tessaro");
            QVERIFY(!c.value("value_template").toString().isEmpty());
            QVERIFY(!c.value("name").toString().isEmpty());
            ids << c.value("unique_id").toString();
            const QJsonArray identifiers = c.value("device").toObject().value("identifiers").toArray();
            QCOMPARE(identifiers, QJsonArray{"tessaro_" + name});
            if (QLatin1String(component) == QLatin1String("sensor")) {
                QCOMPARE(c.value("unit_of_measurement").toString(), "A");
                QCOMPARE(c.value("device_class").toString(), "current");
                QCOMPARE(c.value("state_class").toString(), "measurement");
            } else {
                QCOMPARE(c.value("device_class").toString(), QLatin1String(key) == QLatin1String("alarm") ? "problem" : "battery");
                QCOMPARE(c.value("payload_on").toString(), "ON");
            }
        }
        ids.removeDuplicates();
        QCOMPARE(ids.size(), 3);
    }

private slots:
    void init() {
        xdg = std::make_unique<TempXdg>();
        broker = std::make_unique<TestBroker>(xdg->root());
    }
    void cleanup() {
        broker.reset();
        xdg.reset();
    }

    void badCommandLines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("password in the URL") << QStringList{"--mqtt", "mqtt://u:secret@host"} << QByteArray("no password in the URL");
        QTest::newRow("other scheme") << QStringList{"--mqtt", "http://host"} << QByteArray("mqtt://");
        QTest::newRow("wildcard prefix") << QStringList{"--mqtt", "mqtt://host/a/+"} << QByteArray("wildcard");
        QTest::newRow("bad name") << QStringList{"--mqtt", "mqtt://host", "--name", "a/b"} << QByteArray("--name");
        QTest::newRow("name without --mqtt") << QStringList{"--name", "x"} << QByteArray("needs --mqtt");
        QTest::newRow("cafile on plain mqtt") << QStringList{"--mqtt", "mqtt://host", "--mqtt-cafile", "/etc/hostname"}
                                              << QByteArray("mqtts");
        QTest::newRow("keep-alive too short") << QStringList{"--mqtt", "mqtt://host", "--mqtt-keepalive", "2"}
                                              << QByteArray("--mqtt-keepalive: expected whole seconds from 5 to 3600");
        QTest::newRow("keep-alive without --mqtt") << QStringList{"--mqtt-keepalive", "10"} << QByteArray("needs --mqtt");
        QTest::newRow("ha-remove without --mqtt") << QStringList{"--ha-remove"} << QByteArray("--ha-remove needs --mqtt");
        QTest::newRow("ha-remove with ha-discovery") << QStringList{"--mqtt", "mqtt://host", "--ha-remove", "--ha-discovery"}
                                                     << QByteArray("contradict");
        QTest::newRow("ha-prefix of slashes only") << QStringList{"--mqtt", "mqtt://host", "--ha-prefix", "//"}
                                                   << QByteArray("--ha-prefix: the topic prefix");
        QTest::newRow("ha-prefix with a wildcard") << QStringList{"--mqtt", "mqtt://host", "--ha-prefix", "/ha/#"}
                                                   << QByteArray("wildcard");
        QTest::newRow("missing password file") << QStringList{"--mqtt", "mqtt://u@host", "--mqtt-password-file", "/nonexistent"}
                                               << QByteArray("cannot read");
    }
    void badCommandLines() {
        // Catches an MQTT option mistake that starts monitoring anyway or puts a password on the command line.
        QFETCH(QStringList, args);
        QFETCH(QByteArray, reason);
        const Run r = run_cli(QStringList{"monitor", "--port", "3"} + args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(reason), r.err.constData());
    }

    void readingsMatchTheJsonLines_data() {
        QTest::addColumn<bool>("overload");
        QTest::addColumn<int>("latency");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << false << 0 << QStringList{} << port3();
        QTest::newRow("overload, low battery, named") << true << 0 << QStringList{"--name", "hall-2"} << "hall-2";
        QTest::newRow("late meter, discovery") << false << 300 << QStringList{"--ha-discovery"} << port3();
    }
    void readingsMatchTheJsonLines() {
        // Catches a reading published with other fields or numbers than --json writes, one lost or
        // doubled, a status that is not "offline" after the end, or discovery Home Assistant cannot use.
        QFETCH(bool, overload);
        QFETCH(int, latency);
        QFETCH(QStringList, args);
        QFETCH(QString, name);
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#", "homeassistant/#"});
        QVERIFY(sub.waitReady());
        MeterSimOptions o = meter();
        o.overload = overload;
        o.lowBattery = overload;
        o.latencyMin = o.latencyMax = std::chrono::milliseconds(latency);
        MeterSim sim(o);
        QVERIFY(sim.start());
        const Run r = run_cli(QStringList{"monitor", "-q", "--port", "3", "--json", "--interval", "200", "--duration", "4",
                                          "--mqtt", broker->url()} + args);
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        const QList<QByteArray> lines = lines_of(r.out);
        QVERIFY(lines.size() >= 3);
        const QString reading = "test/" + name + "/reading";
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages(reading).size(), lines.size(), kWaitMs);
        QCOMPARE(sub.messages(reading), lines);
        QCOMPARE(json(lines.first()).value("overload").toBool(), overload);
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/" + name + "/status"), QByteArray("offline"), kWaitMs);
        QCOMPARE(sub.messages("test/" + name + "/status").first(), QByteArray("online"));
        const QJsonObject m = json(sub.last("test/" + name + "/meter"));
        QCOMPARE(m.value("port").toInt(), 3);
        QCOMPARE(m.value("name").toString(), name);
        if (args.contains("--ha-discovery")) checkDiscovery(sub, name);
    }

    void meterMessageFollowsTheLink() {
        // Catches a retained meter message that still names a live link after the meter fell
        // silent or after the monitor ended, or one that never says the meter answers again.
        QVERIFY(broker->start());
        const QString topic = "test/" + port3() + "/meter";
        Subscriber sub(broker->port(), {topic});
        QVERIFY(sub.waitReady());
        MeterSimOptions o = meter();
        o.silentAfter = 15;
        o.silentFor = std::chrono::milliseconds(4000);
        MeterSim sim(o);
        QVERIFY(sim.start());
        const Run r = run_cli({"monitor", "-q", "--port", "3", "--json", "--interval", "200", "--duration", "10",
                               "--mqtt", broker->url()});
        QVERIFY2(r.status == 0, r.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(json(sub.last(topic)).value("link").toString(), "ended", kWaitMs);
        QStringList links;
        QList<bool> up;
        for (const QByteArray& m : sub.messages(topic)) {
            links << json(m).value("link").toString();
            up << json(m).value("link_up").toBool();
        }
        QCOMPARE(links, (QStringList{"port open", "meter answers", "no answer from the meter", "meter answers", "ended"}));
        QCOMPARE(up, (QList<bool>{false, true, false, true, false}));
        // What a newcomer (Home Assistant started later) is told: the link ended, the meter is offline.
        QCOMPARE(json(retained(broker->port(), topic)).value("link").toString(), "ended");
        QVERIFY(!json(retained(broker->port(), topic)).value("link_up").toBool());
        QCOMPARE(retained(broker->port(), "test/" + port3() + "/status"), QByteArray("offline"));
    }

    void haRemoveLeavesNoConfig_data() {
        QTest::addColumn<QStringList>("naming");
        QTest::addColumn<QString>("name");
        QTest::newRow("default name") << QStringList{} << port3();
        QTest::newRow("named, prefix with slashes") << QStringList{"--name", "hall-2", "--ha-prefix", "/ha/"} << "hall-2";
    }
    void haRemoveLeavesNoConfig() {
        // Catches entities that stay in Home Assistant after --ha-remove (a config left retained,
        // one of them forgotten, another prefix or name than the announcement's), or a removal
        // that pushes the running monitor of the same meter off the broker.
        QFETCH(QStringList, naming);
        QFETCH(QString, name);
        QVERIFY(broker->start());
        const QString prefix = naming.contains("--ha-prefix") ? "ha" : "homeassistant";
        QStringList topics;
        for (const char* t : {"sensor/tessaro_%1/current", "binary_sensor/tessaro_%1/low_battery", "binary_sensor/tessaro_%1/alarm"})
            topics << prefix + '/' + QString(t).arg(name) + "/config";
        MeterSim sim(meter());
        QVERIFY(sim.start());
        QProcess monitor;
        monitor.start(QStringLiteral(CLI_EXE), QStringList{"monitor", "--port", "3", "--json", "--interval", "200",
                                                           "--mqtt", broker->url(), "--ha-discovery"} + naming);
        QVERIFY(monitor.waitForStarted(10000));
        Subscriber sub(broker->port(), {"test/#", prefix + "/#"});
        QVERIFY(sub.waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(!sub.messages("test/" + name + "/reading").isEmpty(), kWaitMs);
        for (const QString& t : topics) QVERIFY2(!retained(broker->port(), t).isEmpty(), qPrintable(t));

        const Run r = run_cli(QStringList{"monitor", "--port", "3", "--mqtt", broker->url(), "--ha-remove"} + naming);
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains("removed the Home Assistant entities of \"" + name.toUtf8() + '"'), r.err.constData());
        QVERIFY(r.out.isEmpty());
        for (const QString& t : topics) QVERIFY2(retained(broker->port(), t).isEmpty(), qPrintable(t));
        // The monitor kept its connection: its readings go on, its status never went offline.
        const qsizetype seen = sub.messages("test/" + name + "/reading").size();
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + name + "/reading").size() > seen + 3, kWaitMs);
        QVERIFY(!sub.messages("test/" + name + "/status").contains("offline"));
        monitor.terminate();
        QVERIFY(monitor.waitForFinished(30000));
        QCOMPARE(monitor.exitCode(), 0);
    }

    void haRemoveWithoutBroker() {
        // Catches a removal reported as done when the broker never took it.
        const Run r = run_cli({"monitor", "--port", "3", "--name", "m1", "--mqtt",
                               QString("mqtt://127.0.0.1:%1/test").arg(tessaro::test::free_tcp_port()), "--ha-remove"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("cannot reach the broker"), r.err.constData());
        QVERIFY(!r.err.contains("removed"));
    }

    void lastWillShowsOfflineAfterKill() {
        // Catches a monitor without a last will: killed, it would stay "online" on the broker for good.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#"});
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        QProcess p;
        p.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "--json", "--interval", "200", "--mqtt", broker->url()});
        QVERIFY(p.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!sub.messages("test/" + port3() + "/reading").isEmpty(), kWaitMs);
        QCOMPARE(sub.last("test/" + port3() + "/status"), QByteArray("online"));
        const qint64 pid = p.processId();
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        tessaro::test::remove_locks_of(pid);
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/" + port3() + "/status"), QByteArray("offline"), kWaitMs);
    }

    void brokerAwayAndBackLosesNothing() {
        // Catches readings lost while the broker is away, a monitor that never reconnects, or a
        // local log that stalls while the broker is gone.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/" + port3() + "/reading"}, "tst-sub");
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.jsonl";
        QProcess p;
        p.start(QStringLiteral(CLI_EXE),
                {"monitor", "--port", "3", "--json", "-o", log, "--interval", "200", "--mqtt", broker->url()});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size() >= 5, kWaitMs);
        // Stopped just after a reading came through, so none is on its way at that moment.
        const qsizetype seen = sub.messages("test/" + port3() + "/reading").size();
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size() > seen, kWaitMs);
        broker->stop();
        // Away for about 20 s: 100 readings at 200 ms go into the local log meanwhile.
        const qsizetype at_stop = lines_of(read_file(log)).size();
        QTRY_VERIFY_WITH_TIMEOUT(lines_of(read_file(log)).size() >= at_stop + 100, 120000);
        QVERIFY(broker->start());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("publishing again"), kWaitMs);
        const qsizetype at_restart = lines_of(read_file(log)).size();
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size() >= at_restart + 5, kWaitMs);
        p.terminate();
        QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("cannot reach the broker") || err.contains("was lost"), err.constData());
        QVERIFY2(!err.contains("dropped"), err.constData());
        const QList<QByteArray> logged = lines_of(read_file(log));
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size(), logged.size(), kWaitMs);
        QCOMPARE(sub.messages("test/" + port3() + "/reading"), logged);
        // The local log went on at its pace the whole time.
        for (qsizetype i = 1; i < logged.size(); ++i) {
            const auto a = QDateTime::fromString(json(logged.at(i - 1)).value("time").toString(), Qt::ISODateWithMs);
            const auto b = QDateTime::fromString(json(logged.at(i)).value("time").toString(), Qt::ISODateWithMs);
            QVERIFY2(a.msecsTo(b) < 5000, logged.at(i).constData());
        }
    }

    void brokerProblemsAreToldOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QByteArray>("message");
        for (const bool required : {false, true}) {
            const char* suffix = required ? ", required" : "";
            QTest::addRow("wrong password%s", suffix) << "wrong password" << required << QByteArray("refused: not authorised (check the user name \"meter\" and its password)");
            QTest::addRow("no password%s", suffix) << "no password" << required << QByteArray("refused: not authorised (check the user name \"meter\" and its password)");
            QTest::addRow("unknown host%s", suffix) << "unknown host" << required << QByteArray("unknown broker host \"no-such-host.invalid\"");
            QTest::addRow("nobody listening%s", suffix) << "nobody listening" << required << QByteArray("cannot reach the broker at 127.0.0.1:");
            QTest::addRow("TLS to a plain broker%s", suffix) << "tls" << required << QByteArray("TLS with the broker at 127.0.0.1:");
        }
    }
    void brokerProblemsAreToldOnce() {
        // Catches broker trouble that stops or slows the local output, is told again at every retry,
        // ends with a failure status without --mqtt-required, or passes unnoticed with it.
        QFETCH(QString, kind);
        QFETCH(bool, required);
        QFETCH(QByteArray, message);
        QVERIFY(broker->requireLogin("meter", "secret"));
        QVERIFY(broker->start());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        QString url = broker->url("meter", "/test");
        QStringList args;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TESSARO_MQTT_PASSWORD");
        if (kind == "wrong password") env.insert("TESSARO_MQTT_PASSWORD", "wrong");
        if (kind == "unknown host") url = "mqtt://no-such-host.invalid/test";
        if (kind == "nobody listening") url = QString("mqtt://127.0.0.1:%1/test").arg(tessaro::test::free_tcp_port());
        if (kind == "tls") url = QString("mqtts://127.0.0.1:%1/test").arg(broker->port());
        if (required) args << "--mqtt-required";
        const Run r = run_cli(QStringList{"monitor", "--port", "3", "--json", "--interval", "200", "--duration", "4",
                                          "--mqtt", url} + args, env);
        QVERIFY2(r.err.count(message) == 1, r.err.constData());
        if (required) {
            // It may end before the first reading: the broker's answer can come first.
            QCOMPARE(r.status, 1);
        } else {
            QVERIFY2(r.status == 0, r.err.constData());
            // 4 s at 200 ms: the local output did not wait for the broker.
            QVERIFY2(lines_of(r.out).size() >= 10, r.out.constData());
            QVERIFY2(r.err.contains("never acknowledged"), r.err.constData());
        }
    }

    void frozenBrokerLosesNothing() {
        // Catches readings written into the socket of a broker that stopped reading, counted as
        // published and lost when the keep-alive closes the connection, and a "no reading lost"
        // said when some were.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/" + port3() + "/reading"}, "tst-frozen");
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.csv";
        QProcess p;
        p.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "-o", log, "--interval", "100", "--mqtt",
                                          broker->url(), "--mqtt-keepalive", "5"});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size() >= 10, kWaitMs);
        broker->freeze();
        // Longer than twice the keep-alive: the monitor gives the connection up meanwhile.
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("was lost"), 60000);
        QTest::qWait(3000);
        broker->thaw();
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("publishing again"), kWaitMs);
        QTest::qWait(1000);
        p.terminate();
        QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("publishing again, no reading lost"), err.constData());
        QVERIFY2(!err.contains("never acknowledged") && !err.contains("dropped"), err.constData());
        const QSet<QByteArray> logged = logged_times(log);
        QVERIFY(logged.size() >= 100);
        QTRY_VERIFY_WITH_TIMEOUT(received_times(sub, "test/" + port3() + "/reading").contains(logged), kWaitMs);
        QVERIFY2(err.contains(QByteArray::number(logged.size()) + " readings acknowledged"), err.constData());
    }

    void brokerRestartsLoseNothing() {
        // Catches the reading on its way at each restart lost while "no reading lost" is said.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/" + port3() + "/reading"}, "tst-restarts");
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.csv";
        QProcess p;
        p.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "-o", log, "--interval", "100", "--mqtt", broker->url()});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QByteArray err;
        for (int round = 1; round <= 3; ++round) {
            const qsizetype seen = sub.messages("test/" + port3() + "/reading").size();
            QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size() >= seen + 5, 60000);
            broker->stop();
            QVERIFY(broker->start());
            QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).count("publishing again") == round, 60000);
        }
        p.terminate();
        QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        QVERIFY2(err.count("publishing again, no reading lost") == 3, err.constData());
        const QSet<QByteArray> logged = logged_times(log);
        QTRY_VERIFY_WITH_TIMEOUT(received_times(sub, "test/" + port3() + "/reading").contains(logged), kWaitMs);
    }

    void brokerThatDropsIsNotHammered_data() {
        QTest::addColumn<bool>("mqtt311_only");
        QTest::newRow("MQTT 5") << false;
        QTest::newRow("MQTT 3.1.1 only") << true;
    }
    void brokerThatDropsIsNotHammered() {
        // Catches a back-off that starts again at 1 s after every accepted connection (a line on
        // stderr and a reconnect every second), readings claimed published that no broker read,
        // and an older broker's refusal of MQTT 5 taken for a refusal of the monitor.
        QFETCH(bool, mqtt311_only);
        DroppingBroker dropping(mqtt311_only);
        QVERIFY(dropping.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const Run r = run_cli({"monitor", "--port", "3", "--interval", "200", "--duration", "20", "--mqtt",
                               QString("mqtt://127.0.0.1:%1/test").arg(dropping.port())});
        QVERIFY2(r.status == 0, r.err.constData());
        // 1 + 2 + 4 + 8 s between attempts: five connections in 20 s, not twenty.
        // An older broker is asked once in MQTT 5, then in MQTT 3.1.1 at once and from then on.
        QTest::qWait(500); // the stand-in's last line
        const int all = dropping.connections();
        QCOMPARE(dropping.connections(mqtt311_only ? 5 : 4), mqtt311_only ? 1 : 0);
        const int connections = all - (mqtt311_only ? 1 : 0);
        QVERIFY2(connections >= 3 && connections <= 6, qPrintable(QString::number(connections)));
        QVERIFY2(!r.err.contains("refused"), r.err.constData());
        QVERIFY2(r.err.count("accepts the connection and closes it at once") == 1, r.err.constData());
        QVERIFY2(!r.err.contains("publishing again"), r.err.constData());
        QVERIFY2(r.err.contains("0 readings acknowledged"), r.err.constData());
        QVERIFY2(r.err.contains(QByteArray::number(lines_of(r.out).size() - 1) + " never acknowledged"), r.err.constData());
    }

    void sameNameOnTwoMonitorsStops() {
        // Catches two monitors with one name taking the connection from each other for ever,
        // their readings interleaved on one topic, with nobody told.
        QVERIFY(broker->start());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        MeterSimOptions second = meter();
        second.link = paths::port_map_entry(4);
        MeterSim sim2(second);
        QVERIFY(sim2.start());
        QProcess a, b;
        a.setProcessChannelMode(QProcess::SeparateChannels);
        a.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "--interval", "200", "--duration", "60", "--mqtt",
                                          broker->url(), "--name", "hall"});
        QVERIFY(a.waitForStarted(10000));
        QTest::qWait(2000);
        b.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "4", "--interval", "200", "--duration", "60", "--mqtt",
                                          broker->url(), "--name", "hall"});
        QVERIFY(b.waitForStarted(10000));
        // Long before the 60 s are over, at least one of them stops with the clash named.
        QVERIFY(a.waitForFinished(45000) || b.waitForFinished(45000));
        for (QProcess* p : {&a, &b}) {
            if (p->state() != QProcess::NotRunning) continue;
            const QByteArray err = p->readAllStandardError();
            QCOMPARE(p->exitCode(), kFailureStatus);
            QVERIFY2(err.count("\"tessaro-hall\"") == 1 && err.contains("meter name \"hall\"")
                         && err.contains(QByteArray::number(broker->port())),
                     err.constData());
        }
        for (QProcess* p : {&a, &b}) {
            p->terminate();
            p->waitForFinished(kWaitMs);
        }
    }

    void tlsFailureToldOnceWithItsCause_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("cafile");
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("certificate not trusted") << "broker" << "other" << QByteArray("its certificate is not trusted by the CA certificates in");
        QTest::newRow("host name mismatch") << "elsewhere" << "elsewhere" << QByteArray("its certificate is not for the host name \"127.0.0.1\"");
        QTest::newRow("not certificates") << "broker" << "junk" << QByteArray("holds no certificate libmosquitto can load");
    }
    void tlsFailureToldOnceWithItsCause() {
        // Catches a TLS failure told at every retry, alternating with a false CA file message, or
        // told without its cause.
        QFETCH(QString, certificate);
        QFETCH(QString, cafile);
        QFETCH(QByteArray, cause);
        const QString dir = xdg->root();
        QVERIFY(tessaro::test::make_certificate(dir, "broker", "127.0.0.1"));
        QVERIFY(tessaro::test::make_certificate(dir, "other", "127.0.0.1"));
        QVERIFY(tessaro::test::make_certificate(dir, "elsewhere", "broker.example.org"));
        QFile junk(dir + "/junk.pem");
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a certificate\n") > 0);
        junk.close();
        broker->useTls(dir + "/" + certificate + ".pem", dir + "/" + certificate + ".key");
        QVERIFY(broker->start());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const Run r = run_cli({"monitor", "--port", "3", "--interval", "200", "--duration", "8", "--mqtt",
                               QString("mqtts://127.0.0.1:%1/test").arg(broker->port()), "--mqtt-cafile",
                               dir + "/" + cafile + ".pem"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.count(cause) == 1, r.err.constData());
        // One problem line, then the summary: nothing at each of the retries.
        QVERIFY2(r.err.count("MQTT: ") == 2, r.err.constData());
    }

    void trustedTlsDelivers() {
        // Catches a working TLS set-up refused by the checks of the failing ones.
        const QString dir = xdg->root();
        QVERIFY(tessaro::test::make_certificate(dir, "broker", "127.0.0.1"));
        broker->useTls(dir + "/broker.pem", dir + "/broker.key");
        QVERIFY(broker->start());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const Run r = run_cli({"monitor", "--port", "3", "--interval", "200", "--duration", "3", "--mqtt",
                               QString("mqtts://127.0.0.1:%1/test").arg(broker->port()), "--mqtt-cafile",
                               dir + "/broker.pem"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains(QByteArray::number(lines_of(r.out).size() - 1) + " readings acknowledged"), r.err.constData());
        QVERIFY2(r.err.contains("none lost"), r.err.constData());
    }

    void loginDelivers_data() {
        QTest::addColumn<bool>("from_file");
        QTest::addColumn<int>("mode"); // the password file's permissions
        QTest::newRow("password file") << true << 0600;
        QTest::newRow("password file others can read") << true << 0644;
        QTest::newRow("password file its group can change") << true << 0620;
        QTest::newRow("environment") << false << 0;
    }
    void loginDelivers() {
        // Catches a password that is read wrongly (its line end kept) or not sent, and a password
        // file open to other users taken in silence (it is used, with a warning, as ssh does).
        QFETCH(bool, from_file);
        QFETCH(int, mode);
        QVERIFY(broker->requireLogin("meter", "secret"));
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/#"}, {}, {"meter", "secret"});
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        QStringList args{"monitor", "-q", "--port", "3", "--json", "--interval", "200", "--duration", "2", "--mqtt",
                         broker->url("meter", "/test")};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (from_file) {
            QFile f(xdg->root() + "/password");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("secret\r\n");
            f.close();
            QVERIFY(::chmod(QFile::encodeName(f.fileName()).constData(), static_cast<mode_t>(mode)) == 0);
            args << "--mqtt-password-file" << f.fileName();
        } else {
            env.insert("TESSARO_MQTT_PASSWORD", "secret");
        }
        const Run r = run_cli(args, env);
        const bool open_to_others = (mode & 077) != 0;
        QVERIFY2(r.status == 0 && r.err.isEmpty() == !open_to_others, r.err.constData());
        if (open_to_others) {
            // Once, with -q too: naming the file, its permissions and the remedy.
            QCOMPARE(r.err.count('\n'), 1);
            QVERIFY2(r.err.contains(QString("password file %1/password is open to other users (permissions 0%2)")
                                        .arg(xdg->root()).arg(mode, 0, 8).toUtf8()),
                     r.err.constData());
            QVERIFY(r.err.contains("chmod 600"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading"), lines_of(r.out), kWaitMs);
    }

    void fullDiskKeepsPublishing() {
        // Catches a full disk for the local log that stops the monitor and with it the broker feed,
        // and a run whose log lacks readings ending with success.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/" + port3() + "/reading"});
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.csv";
        QProcess p;
        p.setChildProcessModifier([] {
            // A disk that fills at 2000 bytes (about 30 readings).
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{2000, 2000};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "-o", log, "--interval", "100", "--duration", "9",
                                          "--mqtt", broker->url()});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QVERIFY(finished.count() > 0 || finished.wait(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == cli::kFailure, err.constData());
        QCOMPARE(err.count("cannot write " + log.toUtf8() + ": File too large; the readings go on"), 1);
        const auto missing = QRegularExpression("\\((\\d+) readings are not in it\\)").match(QString::fromUtf8(err));
        QVERIFY2(missing.hasMatch(), err.constData());
        // Every reading of the run reached the broker: those in the log and those it could not take.
        const QByteArray bytes = read_file(log);
        const int logged = static_cast<int>(lines_of(bytes).size()) - 1;
        QVERIFY2(missing.captured(1).toInt() > 20, err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/" + port3() + "/reading").size(), logged + missing.captured(1).toInt(), kWaitMs);
        QVERIFY(bytes.size() <= 2000 && bytes.endsWith("\r\n") && !bytes.contains('\0'));
    }

    void silentBrokerNeverBlocks() {
        // Catches a monitor whose readings or Ctrl+C wait for a broker that takes the connection
        // but never answers.
        SilentBroker silent;
        QVERIFY(silent.port() != 0);
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.csv";
        QProcess p;
        p.start(QStringLiteral(CLI_EXE), {"monitor", "--port", "3", "-o", log, "--interval", "200", "--mqtt",
                                          QString("mqtt://127.0.0.1:%1").arg(silent.port())});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QTRY_VERIFY_WITH_TIMEOUT(lines_of(read_file(log)).size() >= 15, kWaitMs);
        p.terminate();
        QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(read_file(log).endsWith("\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstMqttMonitor)
#include "tst_mqtt_monitor.moc"
