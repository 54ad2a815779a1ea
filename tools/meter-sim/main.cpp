// tessaro-meter-sim: plays the meter on a pseudo-terminal linked at a path of the caller's choice.
#include "meter_sim.h"
#include "meter_sim_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Write end of the socket pair, used by the signal handler; -1 until catchQuitSignals sets it.
int g_signal_fd = -1;

// The handler only writes one byte, which wakes the notifier in the event loop. The result is
// ignored because nothing useful can be done in a handler.
void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_fd, &b, 1);
}

// SIGINT and SIGTERM end the event loop through a socket, so that the link is removed on the way out.
bool catchQuitSignals(QCoreApplication& app) {
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of any program this process executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    g_signal_fd = fds[0];
    // The notifier is parented to app, which deletes it. It watches the read end for the handler's
    // byte.
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        // The byte is never read off, so the notifier would keep firing. Disabling it makes the
        // quit happen once.
        notifier->setEnabled(false);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    sa.sa_flags = SA_RESTART;
    // The handlers are installed only after the descriptor and notifier exist, so a signal always
    // has somewhere to write.
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-meter-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the clamp meter on a pseudo-terminal and links PATH to it, until SIGINT or SIGTERM.\n"
        "Exit status: 0 success, 1 the simulator could not start, 2 a bad command line."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    tessaro::addMeterSimOptions(parser);
    const QCommandLineOption exit_after(QStringLiteral("exit-after"),
                                        QStringLiteral("Exit after this many seconds."),
                                        QStringLiteral("seconds"));
    parser.addOption(exit_after);
    // A bad command line ends with status 2, as with the program and tessaro-cli (Qt's own
    // process() would end with 1).
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "tessaro-meter-sim: %s\nTry 'tessaro-meter-sim --help'.\n", qPrintable(parser.errorText()));
        return tessaro::kMeterSimUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tessaro-meter-sim %s\n", TESSARO_VERSION);
        return 0;
    }
    // The simulator takes no positional argument.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tessaro-meter-sim: unexpected argument \"%s\"\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return tessaro::kMeterSimUsage;
    }

    tessaro::MeterSimOptions options;
    QString error;
    if (!tessaro::readMeterSimOptions(parser, options, error)) {
        std::fprintf(stderr, "tessaro-meter-sim: %s\n", qPrintable(error));
        return tessaro::kMeterSimUsage;
    }
    if (parser.isSet(exit_after)) {
        bool ok = false;
        const double s = parser.value(exit_after).toDouble(&ok);
        // Accepts 0 up to one week (604800 s). The largest delay, 604800000 ms, still fits the int
        // passed to singleShot; 1.5 becomes 1500 ms.
        if (!ok || !std::isfinite(s) || s < 0 || s > 7 * 24 * 3600.0) {
            std::fprintf(stderr, "tessaro-meter-sim: --exit-after: expected seconds, got \"%s\"\n",
                         qPrintable(parser.value(exit_after)));
            return tessaro::kMeterSimUsage;
        }
        QTimer::singleShot(static_cast<int>(std::llround(s * 1000)), &app, &QCoreApplication::quit);
    }
    // Signals are caught before start, so a SIGINT or SIGTERM while running still ends the loop
    // and reaches stop.
    if (!catchQuitSignals(app)) {
        std::perror("tessaro-meter-sim: cannot catch SIGINT and SIGTERM");
        return tessaro::kMeterSimFailure;
    }

    tessaro::MeterSim sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "tessaro-meter-sim: %s\n", qPrintable(sim.errorString()));
        return tessaro::kMeterSimFailure;
    }
    // The slave path is printed and flushed at once, because stdout into a pipe is fully buffered
    // and a caller waiting on that line would otherwise stall.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    std::fflush(stdout);

    // Whichever ends the loop (a signal or --exit-after), stop runs afterwards.
    const int rc = app.exec();
    sim.stop();
    return rc;
}
