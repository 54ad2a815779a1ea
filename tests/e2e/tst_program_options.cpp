// The real program's command line and end signals: Qt's options accepted, others refused with a
// usage line, the help naming the configuration folder in use, and SIGTERM, SIGINT and SIGHUP
// ending it through its exit path (status 0) rather than killing it; a file size limit does not kill it.
// Beside it tessaro-cli and the simulator: one exit status for a bad command line, one version.
#include "support/stale_locks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// True once process pid catches SIGTERM: its handlers are in place and its event loop will see it.
bool catches_term(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

} // namespace

class TstProgramOptions : public QObject {
    Q_OBJECT
    QTemporaryDir home_;

    QProcessEnvironment environment(bool with_config_home = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        if (with_config_home) env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/cfg");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + "/cache");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path() + "/run");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    void start(QProcess& p, const QStringList& args, bool with_config_home = true) const {
        p.setProcessEnvironment(environment(with_config_home));
        p.start(QStringLiteral(TESSARO_EXE), args);
        QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));
    }
    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        const qint64 pid = p.processId();
        p.kill();
        p.waitForFinished(30000);
        tessaro::test::remove_locks_of(pid);
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QFile plain(home_.path() + "/plain");
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    void acceptedAndEndedBySignal_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal_number");
        QTest::newRow("no options, SIGTERM") << QStringList{} << SIGTERM;
        QTest::newRow("-platform offscreen -reverse, SIGINT") << QStringList{"-platform", "offscreen", "-reverse"} << SIGINT;
        QTest::newRow("--style fusion --, SIGHUP") << QStringList{"--style", "fusion", "--"} << SIGHUP;
        QTest::newRow("-style=fusion -display :0 -name t, SIGTERM")
            << QStringList{"-style=fusion", "-display", ":0", "-name", "t"} << SIGTERM;
        QTest::newRow("--lang en, SIGTERM") << QStringList{"--lang", "en"} << SIGTERM;
        QTest::newRow("--lang=locale, SIGINT") << QStringList{"--lang=locale"} << SIGINT;
    }
    void acceptedAndEndedBySignal() {
        // Catches Qt's own options or "--" refused, and an end signal that kills the program (no
        // exit path: port and lock file left behind) instead of ending it as Exit does.
        QFETCH(QStringList, args);
        QFETCH(int, signal_number);
        QProcess p;
        start(p, args);
        const auto guard = qScopeGuard([&p] { stop(p); });
        QTRY_VERIFY_WITH_TIMEOUT(catches_term(p.processId()) || p.state() == QProcess::NotRunning, 60000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        QVERIFY(::kill(static_cast<pid_t>(p.processId()), signal_number) == 0);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY2(!err.contains("Usage"), err.constData());
    }

    void survivesAFileSizeLimit() {
        // Catches a program killed by SIGXFSZ (a write past `ulimit -f`) instead of getting EFBIG and
        // reporting it as it reports a full disk. The limit is set as a shell sets it: default action.
        QProcess p;
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        start(p, {});
        const auto guard = qScopeGuard([&p] { stop(p); });
        QTRY_VERIFY_WITH_TIMEOUT(catches_term(p.processId()) || p.state() == QProcess::NotRunning, 60000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        QVERIFY(::kill(static_cast<pid_t>(p.processId()), SIGXFSZ) == 0);
        QVERIFY(::kill(static_cast<pid_t>(p.processId()), SIGTERM) == 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void endedBySignalAfterARefusedRecording_data() {
        QTest::addColumn<QString>("recording"); // a name in the test's folder
        QTest::addColumn<QByteArray>("bytes");  // its contents; null: made otherwise (none, a folder)
        QTest::addColumn<int>("signal_number");
        QTest::newRow("missing, SIGTERM") << QStringLiteral("none.csv") << QByteArray() << SIGTERM;
        QTest::newRow("folder, SIGINT") << QStringLiteral("folder") << QByteArray() << SIGINT;
        QTest::newRow("another program's CSV, SIGTERM") << QStringLiteral("other.csv") << QByteArray("a,b\n1,2\n") << SIGTERM;
        QTest::newRow("CR line ends, SIGINT") << QStringLiteral("mac.csv")
                                              << QByteArray("time,current_a,shown,overload,low_battery,alarm\r\r") << SIGINT;
        QTest::newRow("NUL bytes, SIGTERM") << QStringLiteral("nul.csv") << QByteArray(5000, '\0') << SIGTERM;
    }
    void endedBySignalAfterARefusedRecording() {
        // Catches an end signal that only closes the "Cannot show" box shown before the main event
        // loop runs: the program then went on with its handlers gone, and a second signal killed it.
        QFETCH(QString, recording);
        QFETCH(QByteArray, bytes);
        QFETCH(int, signal_number);
        const QString path = home_.filePath(recording);
        if (recording == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        QProcess p;
        start(p, {QStringLiteral("--recording"), path});
        const auto guard = qScopeGuard([&p] { stop(p); });
        QTRY_VERIFY_WITH_TIMEOUT(catches_term(p.processId()) || p.state() == QProcess::NotRunning, 60000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        QVERIFY(::kill(static_cast<pid_t>(p.processId()), signal_number) == 0);
        QVERIFY2(p.waitForFinished(60000), "still running after the end signal");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--bogus"};
        QTest::newRow("file argument") << QStringList{"records.txt"};
        QTest::newRow("argument after --") << QStringList{"--", "-reverse"};
        QTest::newRow("Qt option without its value") << QStringList{"-reverse", "-platform"};
        QTest::newRow("unknown language") << QStringList{"--lang", "fr"};
        QTest::newRow("language missing") << QStringList{"--lang"};
    }
    void refused() {
        // Catches a stray argument ignored or refused without saying how to call the program.
        QFETCH(QStringList, args);
        QProcess p;
        start(p, args);
        const auto guard = qScopeGuard([&p] { stop(p); });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.startsWith("tessaro: ") && err.contains("\nUsage: tessaro "), err.constData());
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void everyProgramAlike_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out"); // standard output, whole
        const QString window = QStringLiteral(TESSARO_EXE), cli = QStringLiteral(CLI_EXE), sim = QStringLiteral(METER_SIM_EXE);
        const QByteArray v = " " TESSARO_TEST_VERSION "\n";
        for (const char* option : {"--version", "-V"}) {
            QTest::addRow("window %s", option) << window << QStringList{option} << 0 << "tessaro" + v;
            QTest::addRow("cli %s", option) << cli << QStringList{option} << 0 << "tessaro-cli" + v;
            QTest::addRow("cli monitor %s", option) << cli << QStringList{"monitor", option} << 0 << "tessaro-cli" + v;
            QTest::addRow("simulator %s", option) << sim << QStringList{option} << 0 << "tessaro-meter-sim" + v;
        }
        QTest::newRow("window unknown option") << window << QStringList{"--bogus"} << 2 << QByteArray();
        QTest::newRow("cli unknown option") << cli << QStringList{"ports", "--bogus"} << 2 << QByteArray();
        QTest::newRow("cli unknown command") << cli << QStringList{"bogus"} << 2 << QByteArray();
        QTest::newRow("simulator unknown option") << sim << QStringList{"--bogus"} << 2 << QByteArray();
        QTest::newRow("simulator stray argument") << sim << QStringList{"--link", home_.path() + "/l", "extra"} << 2
                                                  << QByteArray();
        QTest::newRow("simulator bad value") << sim << QStringList{"--link", home_.path() + "/l", "--records", "x"} << 2
                                             << QByteArray();
        QTest::newRow("simulator without --link") << sim << QStringList{} << 2 << QByteArray();
        // (A link below a plain file: its folder cannot be made.)
        QTest::newRow("simulator cannot start") << sim << QStringList{"--link", home_.path() + "/plain/l"} << 1
                                                << QByteArray();
    }
    void everyProgramAlike() {
        // Catches a bad command line ending with another status in one of the three programs, a
        // failure taken for one, and a version that differs from the build's (a hard-coded "1.0").
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        const auto guard = qScopeGuard([&p] { stop(p); });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == status, err.constData());
        QCOMPARE(p.readAllStandardOutput(), out);
        if (status != 0) QVERIFY(!err.isEmpty());
    }

    void unknownRememberedLanguageSaysSoAndRuns() {
        // Catches a bad language in the settings file taken silently, or stopping the program.
        const QString folder = home_.path() + "/cfg/tessaro";
        QVERIFY(QDir().mkpath(folder));
        QFile conf(folder + "/tessaro.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("language=fr\n");
        conf.close();
        const auto remove = qScopeGuard([&conf] { conf.remove(); });
        QProcess p;
        start(p, {});
        const auto guard = qScopeGuard([&p] { stop(p); });
        QTRY_VERIFY_WITH_TIMEOUT(catches_term(p.processId()) || p.state() == QProcess::NotRunning, 60000);
        QVERIFY(p.state() == QProcess::Running);
        QVERIFY(::kill(static_cast<pid_t>(p.processId()), SIGTERM) == 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("unknown language 'fr'") && err.contains("tessaro.conf"), err.constData());
    }

    void helpNamesTheConfigurationFolder_data() {
        QTest::addColumn<bool>("with_config_home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_CONFIG_HOME set") << true << home_.path() + "/cfg/tessaro";
        QTest::newRow("XDG_CONFIG_HOME unset") << false << home_.path() + "/.config/tessaro";
    }
    void helpNamesTheConfigurationFolder() {
        // Catches a help that names ~/.config whatever XDG_CONFIG_HOME says.
        QFETCH(bool, with_config_home);
        QFETCH(QString, folder);
        QProcess p;
        start(p, {QStringLiteral("--help")}, with_config_home);
        const auto guard = qScopeGuard([&p] { stop(p); });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(out.startsWith(QLatin1String("Usage: tessaro")), qPrintable(out));
        QVERIFY2(out.contains(folder + "):"), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TstProgramOptions)
#include "tst_program_options.moc"
