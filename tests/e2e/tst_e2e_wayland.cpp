// End-to-end on Wayland: the real program as a native Wayland client of weston's headless backend
// shows its splash window, pixel for pixel, and ends cleanly on SIGTERM.
#include "app/splash_art.h"
#include "e2e_session.h"

#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

using e2e::Session;
using namespace std::chrono_literals;

namespace {

constexpr auto kSocket = "tessaro-e2e";

// Where in the screen the first `rows` rows of the picture stand, exactly; a null point when nowhere.
QPoint find_picture(const QImage& screen, const QImage& picture, int rows) {
    const int w = picture.width();
    for (int y = 0; y + rows <= screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        const auto* first = reinterpret_cast<const QRgb*>(picture.constScanLine(0));
        for (int x = 0; x + w <= screen.width(); ++x) {
            if (line[x] != first[0] || line[x + w / 2] != first[w / 2]) continue;
            bool same = true;
            for (int r = 0; r < rows && same; ++r)
                same = std::memcmp(screen.constScanLine(y + r) + x * 4, picture.constScanLine(r), size_t(w) * 4) == 0;
            if (same) return QPoint(x, y);
        }
    }
    return {};
}

} // namespace

class TestE2eWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(resources);
        for (const char* tool : {"weston", "weston-screenshooter"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (tools/scripts/deps.sh installs weston)").arg(tool)));
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
        if (!QFileInfo::exists(plugin))
            QSKIP("Qt's Wayland platform plugin is not installed (tools/scripts/deps.sh installs qt6-wayland)");
        QVERIFY2(QFileInfo::exists(QStringLiteral(TESSARO_EXE)), TESSARO_EXE);
    }

    // Catches a program that cannot run as a Wayland client: a platform plugin missing from what
    // it needs, a crash in the splash's pictures on a surface without X, nothing shown, or an end
    // signal that is not handled there.
    void splashOnWeston() {
        Session s;
        QVERIFY(s.tmp.isValid());
        QVERIFY(s.makeHome()); // a private XDG_RUNTIME_DIR (0700) for the compositor's socket
        s.env.remove(QStringLiteral("DISPLAY"));
        s.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        s.env.remove(QStringLiteral("WAYLAND_SOCKET"));
        const QString socket = s.path(QStringLiteral("runtime/") + QLatin1String(kSocket));

        QProcess weston;
        auto stop_all = qScopeGuard([&] {
            e2e::stop(s.app);
            e2e::stop(weston);
        });
        weston.setProcessEnvironment(s.env);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        // --debug lets weston-screenshooter take the screen; pixman draws it in memory.
        weston.start(QStringLiteral("weston"),
                     {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + QLatin1String(kSocket),
                      QStringLiteral("--width=1280"), QStringLiteral("--height=1024"), QStringLiteral("--use-pixman"),
                      QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
        const bool started = weston.waitForStarted(10000) &&
                             QTest::qWaitFor([&] { return QFileInfo::exists(socket) || weston.state() != QProcess::Running; }, 30000) &&
                             weston.state() == QProcess::Running && QFileInfo::exists(socket);
        if (!started) {
            weston.waitForFinished(1000);
            const QString said = QString::fromLocal8Bit(weston.readAll()).trimmed();
            QSKIP(qPrintable(QStringLiteral("weston could not start on its headless backend: ") +
                             (said.isEmpty() ? weston.errorString() : said.right(600))));
        }

        QProcessEnvironment app_env = s.env;
        app_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        app_env.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(kSocket));
        s.app.setProcessEnvironment(app_env);
        s.app.setProcessChannelMode(QProcess::SeparateChannels);
        s.app.start(QStringLiteral(TESSARO_EXE), {});
        QVERIFY(s.app.waitForStarted(10000));

        // The splash's background, as the program draws it, somewhere on weston's screen.
        const QImage background = tessaro::splash_background(1.0).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!background.isNull());
        const QString shots = s.path(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(shots));
        QPoint at;
        QString last;
        const auto shown = [&] {
            QDir(shots).removeRecursively();
            QDir().mkpath(shots);
            QProcess shooter;
            shooter.setProcessEnvironment(app_env);
            shooter.setWorkingDirectory(shots);
            shooter.start(QStringLiteral("weston-screenshooter"), {});
            if (!shooter.waitForFinished(20000)) e2e::stop(shooter);
            const QStringList files = QDir(shots).entryList({QStringLiteral("*.png")});
            if (files.isEmpty()) return false;
            last = QDir(shots).filePath(files.constFirst());
            at = find_picture(QImage(last).convertToFormat(QImage::Format_RGB32), background, 40);
            return !at.isNull();
        };
        const bool seen = QTest::qWaitFor(shown, 60000);
        if (!last.isEmpty()) {
            QDir().mkpath(QStringLiteral(E2E_ARTIFACTS));
            QFile::remove(QStringLiteral(E2E_ARTIFACTS "/weston-splash.png"));
            QFile::copy(last, QStringLiteral(E2E_ARTIFACTS "/weston-splash.png"));
        }
        QVERIFY2(seen, qPrintable(QStringLiteral("no splash on weston's screen (last screenshot %1); the program said: %2")
                                      .arg(last.isEmpty() ? QStringLiteral("none") : QStringLiteral(E2E_ARTIFACTS "/weston-splash.png"),
                                           QString::fromLocal8Bit(s.app.readAllStandardError()))));
        QCOMPARE(s.app.state(), QProcess::Running);

        // SIGTERM ends it through its exit path.
        s.app.terminate();
        QVERIFY(s.app.waitForFinished(30000));
        const QByteArray said = s.app.readAllStandardError();
        QCOMPARE(s.app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(s.app.exitCode() == 0, said.constData());
        QVERIFY2(!said.contains("platform plugin"), said.constData());
    }
};

QTEST_MAIN(TestE2eWayland)
#include "tst_e2e_wayland.moc"
