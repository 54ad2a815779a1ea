// tessaro-cli: lists the serial ports, downloads the meter's records, logs its live readings and
// plots recordings, without a display.
#include "cli_commands.h"
#include "cli_common.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kOverview =
    "Usage: tessaro-cli COMMAND [OPTIONS]\n"
    "\n"
    "Talks to the clamp meter from scripts and terminals, no display needed.\n"
    "\n"
    "Commands:\n"
    "  ports [--probe] [--json]\n"
    "        list the serial devices, their port numbers and state\n"
    "  download (--port N | --device PATH) [-o FILE|-] [--json] [--lf]\n"
    "        the meter's records as CSV or JSON lines\n"
    "  monitor (--port N | --device PATH) [--interval MS] [--duration TIME]\n"
    "          [--samples N] [-o FILE|-] [--json] [--lf]\n"
    "          [--threshold VALUE[mA|A] [--exit-on-alarm]]\n"
    "        live readings as CSV lines or JSON lines\n"
    "  plot FILE -o OUT.png|OUT.svg [--from TIME] [--to TIME] [--size WxH]\n"
    "        a recording's trend as a picture\n"
    "\n"
    "Every command takes -h (--help), -V (--version) and -q (standard error only\n"
    "for errors). 'tessaro-cli help COMMAND' or 'tessaro-cli COMMAND --help'\n"
    "describes a command; each has a man page (tessaro-cli-ports(1), ...).\n"
    "\n"
    "Exit status: 0 success (also when the reader of a pipe has gone), 1 a device,\n"
    "link, input or output failure, 2 a bad command line, 3 monitor --exit-on-alarm\n"
    "saw an alarm.\n";

bool names_help(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 || std::strcmp(word, "help") == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Qt's own poll loop rather than glib's: a command watches a port, a socket and a few timers and
    // needs nothing glib's main loop adds, which costs each monitor about 0.3 MB more resident memory
    // on a gateway running dozens. The variable stays set because every thread the program starts
    // (the broker's address lookup) reads it again when it makes its own loop.
    qputenv("QT_NO_GLIB", "1");
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0) return tessaro::cli::run_plot(argc, argv);
    // "help plot": the command's own help, from the module that holds it.
    if (argc == 3 && names_help(argv[1]) && std::strcmp(argv[2], "plot") == 0) {
        char help[] = "--help";
        char* plot_help[] = {argv[0], argv[2], help, nullptr};
        return tessaro::cli::run_plot(3, plot_help);
    }
    QCoreApplication app(argc, argv);
    // Under a file size limit (ulimit -f) an output write past it fails with EFBIG and is reported
    // as an output failure (status 1) instead of the signal killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that has gone (a pipe into head) shows as EPIPE on the write,
    // which ends the command quietly, instead of the signal killing it (status 141 to the shell).
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fputs(kOverview, stderr);
        return tessaro::cli::kUsage;
    }
    QString command = args.takeFirst();
    if (names_help(qPrintable(command))) {
        if (args.isEmpty() || (args.size() == 1 && names_help(qPrintable(args.first())))) {
            std::fputs(kOverview, stdout);
            return tessaro::cli::kSuccess;
        }
        // "help COMMAND" is "COMMAND --help".
        if (args.size() > 1) {
            std::fprintf(stderr, "tessaro-cli: help takes one command, got \"%s\"\n\n%s",
                         qPrintable(args.join(u' ')), kOverview);
            return tessaro::cli::kUsage;
        }
        command = args.takeFirst();
        args = QStringList{QStringLiteral("--help")};
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-V")) {
        std::printf("%s\n", qPrintable(tessaro::cli::version_line()));
        return tessaro::cli::kSuccess;
    }
    if (command == QLatin1String("ports")) return tessaro::cli::run_ports(app, args);
    if (command == QLatin1String("download")) return tessaro::cli::run_download(app, args);
    if (command == QLatin1String("monitor")) return tessaro::cli::run_monitor(app, args);
    std::fprintf(stderr, "tessaro-cli: unknown command \"%s\"\n\n%s", qPrintable(command), kOverview);
    return tessaro::cli::kUsage;
}
