// tessaro-cli monitor --mqtt against a real mosquitto of the test's own and the meter simulator on a pseudo-terminal.
#include "cli_common.h"
#include "meter_sim.h"
#include "platform/paths.h"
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
#include <QSignalSpy>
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

// A fast meter behind port 3.
MeterSimOptions meter() {
    MeterSimOptions o;
    o.link = paths::port_map_entry(3);
    o.pacing = false;
    o.wave = LiveWave::Ramp;
    return o;
}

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
            QCOMPARE(c.value("availability_topic").toString(), "test/" + name + "/status");
            QCOMPARE(c.value("payload_available").toString(), "online");
            QCOMPARE(c.value("payload_not_available").toString(), "offline");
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
        QTest::newRow("missing password file") << QStringList{"--mqtt", "mqtt://u@host", "--mqtt-password-file", "/nonexistent"}
                                               << QByteArray("cannot read");
    }
    void badCommandLines() {
        // Catches an MQTT option mistake that starts monitoring anyway or puts a password on the command line.
        QFETCH(QStringList, args);
        QFETCH(QByteArray, reason);
        const Run r = run_cli(QStringList{"monitor", "--port", "3"} + args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(reason), r.err.constData());
    }

    void readingsMatchTheJsonLines_data() {
        QTest::addColumn<bool>("overload");
        QTest::addColumn<int>("latency");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << false << 0 << QStringList{} << "port3";
        QTest::newRow("overload, low battery, named") << true << 0 << QStringList{"--name", "hall-2"} << "hall-2";
        QTest::newRow("late meter, discovery") << false << 300 << QStringList{"--ha-discovery"} << "port3";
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
        QTRY_VERIFY_WITH_TIMEOUT(!sub.messages("test/port3/reading").isEmpty(), kWaitMs);
        QCOMPARE(sub.last("test/port3/status"), QByteArray("online"));
        const qint64 pid = p.processId();
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        tessaro::test::remove_locks_of(pid);
        QTRY_COMPARE_WITH_TIMEOUT(sub.last("test/port3/status"), QByteArray("offline"), kWaitMs);
    }

    void brokerAwayAndBackLosesNothing() {
        // Catches readings lost while the broker is away, a monitor that never reconnects, or a
        // local log that stalls while the broker is gone.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/port3/reading"}, "tst-sub");
        QVERIFY(sub.waitReady());
        MeterSim sim(meter());
        QVERIFY(sim.start());
        const QString log = xdg->root() + "/live.jsonl";
        QProcess p;
        p.start(QStringLiteral(CLI_EXE),
                {"monitor", "--port", "3", "--json", "-o", log, "--interval", "200", "--mqtt", broker->url()});
        QVERIFY(p.waitForStarted(10000));
        QSignalSpy finished(&p, &QProcess::finished);
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/port3/reading").size() >= 5, kWaitMs);
        // Stopped just after a reading came through, so none is on its way at that moment.
        const qsizetype seen = sub.messages("test/port3/reading").size();
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/port3/reading").size() > seen, kWaitMs);
        broker->stop();
        // Away for about 20 s: 100 readings at 200 ms go into the local log meanwhile.
        const qsizetype at_stop = lines_of(read_file(log)).size();
        QTRY_VERIFY_WITH_TIMEOUT(lines_of(read_file(log)).size() >= at_stop + 100, 120000);
        QVERIFY(broker->start());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("publishing again"), kWaitMs);
        const qsizetype at_restart = lines_of(read_file(log)).size();
        QTRY_VERIFY_WITH_TIMEOUT(sub.messages("test/port3/reading").size() >= at_restart + 5, kWaitMs);
        p.terminate();
        QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("cannot reach the broker") || err.contains("was lost"), err.constData());
        QVERIFY2(!err.contains("dropped"), err.constData());
        const QList<QByteArray> logged = lines_of(read_file(log));
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/port3/reading").size(), logged.size(), kWaitMs);
        QCOMPARE(sub.messages("test/port3/reading"), logged);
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
            QTest::addRow("wrong password%s", suffix) << "wrong password" << required << QByteArray("refused this client (not authorised): check the user name \"meter\" and its password");
            QTest::addRow("no password%s", suffix) << "no password" << required << QByteArray("refused this client (not authorised): check the user name \"meter\" and its password");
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
            QCOMPARE(r.status, 2);
        } else {
            QVERIFY2(r.status == 0, r.err.constData());
            // 4 s at 200 ms: the local output did not wait for the broker.
            QVERIFY2(lines_of(r.out).size() >= 10, r.out.constData());
            QVERIFY2(r.err.contains("still queued not published"), r.err.constData());
        }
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
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/port3/reading"), lines_of(r.out), kWaitMs);
    }

    void fullDiskKeepsPublishing() {
        // Catches a full disk for the local log that stops the monitor and with it the broker feed,
        // and a run whose log lacks readings ending with success.
        QVERIFY(broker->start());
        Subscriber sub(broker->port(), {"test/port3/reading"});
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
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages("test/port3/reading").size(), logged + missing.captured(1).toInt(), kWaitMs);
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
