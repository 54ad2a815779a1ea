/*
 * Shared helpers for the tessaro-cli subcommands: parsing a subcommand's command line and
 * rebuilding Qt's help with whole-word wrapping, choosing a serial port and opening it at
 * 4800,n,8,1 with a reason the operator can read, checking an output path before use, parsing
 * numbers and durations, a timer for long spans, and turning signals into event-loop calls. Each
 * signal handler only writes one byte into one end of a socket pair, and a QSocketNotifier on the
 * other end runs the callback on the event loop. catch_reopen_signal replaces the SIGHUP handler
 * that catch_quit_signals installs, so the order of these two calls decides what SIGHUP does.
 * quiet only sees -q after parse has added it.
 */
#include "cli_common.h"

#include "link/mscomm.h"
#include "link/port_choice.h"
#include "platform/port_list.h"
#include "platform/port_lock.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

// Write end of the quit socket pair, set by catch_quit_signals before the handler is installed.
int g_signal_fd = -1;
// Atomic because the signal handler sets it while quit_requested reads it from normal code.
std::atomic<bool> g_quit{false};

// Does only what a handler may: set the flag and write one byte. A failed write is ignored because
// a handler can do nothing more about it.
void on_quit_signal(int) {
    g_quit = true;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_fd, &b, 1);
}

// Write end of the reopen socket pair. Both ends are non-blocking, so a full buffer makes the
// handler's write fail instead of blocking.
int g_reopen_fd = -1;

void on_reopen_signal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_reopen_fd, &b, 1); // a full buffer already holds one
}

// Turns the port's last open failure into the same wording as the Ports window. None and Other
// fall through to the general "cannot open NAME".
QString open_failure_reason(const MSComm& port, const QString& name) {
    // The same words as the Ports window's list.
    switch (port.lastOpenFailure()) {
    case OpenFailure::NoSuchPort: return QStringLiteral("no such port: %1").arg(name);
    case OpenFailure::PermissionDenied: return name + ": " + access_text(PortAccess::PermissionDenied);
    case OpenFailure::Busy: {
        // The program holding it, when its lock names one that still runs.
        PortEntry held;
        held.access = PortAccess::Busy;
        // Uses the canonical path, so a path reached through a link is looked up under the device
        // it leads to.
        const DeviceLock lock = read_device_lock(QFileInfo(port.devicePath()).canonicalFilePath());
        if (lock.holder)
            held.holder = holder_text(*lock.holder);
        else if (!lock.stuck_file.isEmpty())
            held.lock_file = lock.stuck_file;
        else if (brltty_running())
            held.access = PortAccess::Brltty;
        return name + ": " + access_text(held);
    }
    case OpenFailure::NotSerial: return name + ": " + access_text(PortAccess::NotSerial);
    case OpenFailure::None:
    case OpenFailure::Other: break;
    }
    return QStringLiteral("cannot open %1").arg(name);
}

} // namespace

void complain(const QString& command, const QString& reason) {
    std::fprintf(stderr, "tessaro-cli %s: %s\n", qPrintable(command), qPrintable(reason));
    std::fflush(stderr);
}

// Returns an exit status when the subcommand must stop now, or nullopt to go on. --help is checked
// before --version, and both are checked before the positional count, so "--help extra" still
// prints the help.
std::optional<int> parse(QCommandLineParser& parser, const QString& command, const QStringList& args, int positionals) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("Show the version."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Standard error only for errors."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(quiet);
    // Options after a positional argument are still read as options, so "FILE -q" works.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    QStringList full = args;
    // QCommandLineParser takes the first element as the program name, so this prefix is dropped
    // from the arguments and only shows in messages.
    full.prepend(QStringLiteral("tessaro-cli ") + command);
    if (!parser.parse(full)) {
        complain(command, parser.errorText());
        std::fprintf(stderr, "Try 'tessaro-cli %s --help'.\n", qPrintable(command));
        return kUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(help_text(parser, command)), stdout);
        std::fflush(stdout);
        return kSuccess;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", qPrintable(version_line()));
        std::fflush(stdout);
        return kSuccess;
    }
    // With positionals = 1 and arguments "a b", value(1) names "b", the first one too many.
    if (parser.positionalArguments().size() > positionals) {
        complain(command, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().value(positionals)));
        std::fprintf(stderr, "Try 'tessaro-cli %s --help'.\n", qPrintable(command));
        return kUsage;
    }
    return std::nullopt;
}

// The function does not indent the first line: the caller has already filled the columns up to
// indent.
QString wrap_words(const QString& text, int indent, int width) {
    // Lines of at most width - 1 characters: a character in a terminal's last column wraps on some.
    const qsizetype room = std::max(width - 1, indent + 20);
    QString out;
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) out += QStringLiteral("\n\n") + QString(indent, u' ');
        qsizetype column = indent;
        bool first = true;
        for (const QString& word : paragraphs[p].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // A word starts a new line only if it is not already first on its line, so a word
            // longer than room is printed whole on a line of its own.
            if (!first && column + 1 + word.size() > room) {
                out += u'\n' + QString(indent, u' ');
                column = indent;
                first = true;
            }
            if (!first) {
                out += u' ';
                ++column;
            }
            out += word;
            column += word.size();
            first = false;
        }
    }
    return out;
}

QString help_text(const QCommandLineParser& parser, const QString& command) {
    // Qt's help: the usage line, the description as given, then "Options:" and "Arguments:" with
    // each text broken where it was given and again at Qt's width: rebuilt with whole lines.
    const QStringList lines = parser.helpText().split(u'\n');
    const QString usage = lines.value(0);
    // Everything from " [options]" on is kept, while Qt's program name is swapped for "tessaro-cli
    // COMMAND". If " [options]" is missing, the usage line names only the command.
    const qsizetype rest = usage.indexOf(QLatin1String(" [options]"));
    QString out = QStringLiteral("Usage: tessaro-cli ") + command + (rest >= 0 ? usage.mid(rest) : QString()) + u'\n';
    const auto heading = [](const QString& line) {
        return line == QLatin1String("Options:") || line == QLatin1String("Arguments:");
    };
    qsizetype k = 1;
    QStringList description;
    // The description is every line before the first "Options:" or "Arguments:" heading. k stays
    // there for the entry loop below.
    for (; k < lines.size() && !heading(lines[k]); ++k) description << lines[k];
    const QString prose = description.join(u'\n').trimmed();
    if (!prose.isEmpty()) out += wrap_words(prose, 0) + u'\n';
    out += u'\n';
    // The column the option texts start in: after the names and at least two spaces.
    qsizetype column = 0;
    for (qsizetype j = k; j < lines.size() && column == 0; ++j) {
        // The lazy name part stops at the first run of two or more spaces. For "  -h, --help  Show
        // this help." the match is 14 characters long, so the text starts at column 14.
        static const QRegularExpression entry(QStringLiteral("^  \\S.*?\\s{2,}(?=\\S)"));
        const auto m = entry.match(lines[j]);
        if (m.hasMatch()) column = m.capturedLength();
    }
    QString name;
    QString text;
    const auto flush = [&] {
        if (name.isEmpty()) return;
        // A name shorter than the column is padded out to it. A longer name gets a line of its
        // own, with its text starting at the column on the next line.
        if (name.size() < column) out += name.leftJustified(column) + wrap_words(text, int(column)) + u'\n';
        else out += name + u'\n' + QString(column, u' ') + wrap_words(text, int(column)) + u'\n';
        name.clear();
        text.clear();
    };
    for (; k < lines.size(); ++k) {
        const QString& line = lines[k];
        // A line that is blank up to the column continues the previous entry's text. The pieces
        // are joined with spaces so wrap_words can break them again at the new width.
        const bool continued = column > 0 && line.size() > column && line.left(column).trimmed().isEmpty();
        if (continued) {
            text += u' ' + line.mid(column).trimmed();
            continue;
        }
        flush();
        // An indented line starts a new entry. Headings, blank lines and any line seen while no
        // column was found are copied as they are.
        if (line.startsWith(QLatin1String("  ")) && column > 0) {
            name = line.left(column).trimmed().prepend(QStringLiteral("  "));
            text = line.mid(column).trimmed();
        } else {
            out += line + u'\n';
        }
    }
    flush();
    // Qt's text ends in a line end: the split left an empty last line, printed as one more.
    while (out.endsWith(QStringLiteral("\n\n"))) out.chop(1);
    return out;
}

QString version_line() { return QStringLiteral("tessaro-cli " TESSARO_VERSION); }

// Asks for -q by name, so it needs the option that parse adds.
bool quiet(const QCommandLineParser& parser) { return parser.isSet(QStringLiteral("quiet")); }

void PortOptions::addTo(QCommandLineParser& parser) const {
    parser.addOption(port);
    parser.addOption(device);
}

// Exactly one of --port and --device must be given: both or neither is an error. An empty --device
// path is refused.
std::optional<PortChoice> port_choice(const QCommandLineParser& parser, const PortOptions& options, QString& error) {
    const bool by_number = parser.isSet(options.port);
    const bool by_device = parser.isSet(options.device);
    if (by_number == by_device) {
        error = QStringLiteral("give either --port N or --device PATH");
        return std::nullopt;
    }
    PortChoice choice;
    if (by_device) {
        choice.device = parser.value(options.device);
        if (choice.device.isEmpty()) {
            error = QStringLiteral("--device: the path is empty");
            return std::nullopt;
        }
        return choice;
    }
    // port_number checks the text. When it refuses, the error quotes the text as it was given.
    const auto n = port_number(parser.value(options.port));
    if (!n) {
        error = QStringLiteral("--port: expected a port number from 1 to 16, got \"%1\"").arg(parser.value(options.port));
        return std::nullopt;
    }
    choice.number = *n;
    return choice;
}

// A number above 0 selects the port by number, otherwise by device path. The code treats a zero
// from setPortOpen as success.
std::optional<QString> open_port(MSComm& port, const PortChoice& choice) {
    if (choice.number > 0) port.setCommPort(choice.number);
    else port.setDevicePath(choice.device);
    port.setSettings(QStringLiteral("4800,n,8,1"));
    if (port.setPortOpen(true) == 0) return std::nullopt;
    // A numbered port that fails without any device path never got mapped to a device, so there is
    // no open failure worth naming.
    if (choice.number > 0 && port.devicePath().isEmpty())
        return QStringLiteral("no device for port %1 (no port map link, and fewer serial ports)").arg(choice.number);
    return open_failure_reason(port, choice.number > 0 ? QStringLiteral("port %1 (%2)").arg(choice.number).arg(port.devicePath())
                                                       : choice.device);
}

bool names_device(const QString& path) {
    struct stat st {};
    // stat follows links, so a link to a character device counts as one.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Checks in order: stat errors, the kind of file, write bits, access, then the folder. An existing
// file that is appended to needs nothing more. A file that is missing or will be replaced also
// needs a folder that can be written and searched.
std::optional<QString> output_refusal(const QString& path, OutputUse use) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    // Any stat failure other than a missing file is refused with the system's reason.
    if (!exists && errno != ENOENT) return reason_text(errno); // a file where a folder should be, a loop
    if (exists) {
        if (S_ISCHR(st.st_mode)) return std::nullopt; // written into, never replaced
        if (!S_ISREG(st.st_mode)) return not_regular_file_text();
        // Write-protected for everyone: kept even from root, who could replace it.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return read_only_text();
        // access uses the real user, so it gives the reason (such as EACCES) that an open would
        // give.
        if (::access(name.constData(), W_OK) != 0) return reason_text(errno);
        if (use == OutputUse::Append) return std::nullopt;
    }
    // A new file, or the replacement of one, is made in the folder of what a link leads to.
    const QFileInfo info(path);
    // stat follows links, so a dangling link counts as missing and its own path gives the folder.
    // A link that works is resolved so the folder of its target is checked.
    const QString target = info.isSymLink() && exists ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0) return reason_text(errno);
    return std::nullopt;
}

QString read_only_text() { return QStringLiteral("It is read-only."); }

std::optional<QString> send_stdout_to(const QString& path) {
    // There is no O_CREAT, so the path must already exist. O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return reason_text(errno);
    const bool moved = ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (!moved) return reason_text(error);
    return std::nullopt;
}

// Trims surrounding spaces. Overflowing or non-numeric text fails toLongLong, and both bounds are
// inclusive: "  7 " with [1, 16] gives 7.
std::optional<long long> whole_number(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<std::chrono::milliseconds> parse_duration(const QString& text) {
    // Plain seconds, or parts with a unit each, the units from the largest down ("2h30m15s").
    static const QRegularExpression seconds(QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*$"));
    // \G ties each part to where the previous one ended, so text between parts fails. "min" comes
    // before "m" in the list, so "15min" is not read as 15m followed by "in".
    static const QRegularExpression part(QStringLiteral("\\G\\s*(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*(ms|s|min|m|h|d)\\s*"));
    double ms = 0.0;
    // Plain seconds: "1.5" gives 1500 ms.
    if (const auto m = seconds.match(text); m.hasMatch()) {
        ms = m.captured(1).toDouble() * 1e3;
    } else {
        qsizetype at = 0;
        double last_unit = std::numeric_limits<double>::infinity();
        while (at < text.size()) {
            const auto m = part.match(text, at);
            if (!m.hasMatch()) return std::nullopt;
            const QString unit = m.captured(2);
            const double per_unit = unit == QLatin1String("ms")    ? 1.0
                                    : unit == QLatin1String("s")   ? 1e3
                                    : unit == QLatin1String("h")   ? 3600e3
                                    : unit == QLatin1String("d")   ? 86400e3
                                                                   : 60e3; // m, min
            // Units must strictly shrink. "2h30m15s" gives 7,200,000 + 1,800,000 + 15,000 =
            // 9,015,000 ms.
            if (!(per_unit < last_unit)) return std::nullopt; // "30m1h", "1m2m"
            last_unit = per_unit;
            ms += m.captured(1).toDouble() * per_unit;
            at = m.capturedEnd();
        }
        // Only reached with at == 0 when the text is empty.
        if (at == 0) return std::nullopt;
    }
    // Rounds to whole milliseconds, so "0.0004" becomes 0 and is refused by the test below, which
    // also refuses NaN.
    ms = std::nearbyint(ms);
    // Compared as doubles first: a huge figure never reaches the conversion to a whole number.
    if (!(ms >= 1.0) || ms > static_cast<double>(kLongestDuration.count())) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

// The end is fixed on the steady clock at construction. A span of zero or less calls on_end from
// inside the constructor.
Deadline::Deadline(std::chrono::milliseconds span, std::function<void()> on_end, QObject* parent)
    : QObject(parent), end_(std::chrono::steady_clock::now() + span), on_end_(std::move(on_end)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Deadline::arm);
    arm();
}

// Each timeout works out what is left from end_, so the steps add no drift. A three-day span runs
// day, day, day, then any remainder, then calls on_end.
void Deadline::arm() {
    // At most a day a step: far below the timer's limit of 24.8 days.
    constexpr std::chrono::milliseconds kStep{24LL * 3600 * 1000};
    // Rounds up, so a fraction of a millisecond left starts one more short step instead of ending
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
        on_end_();
        return;
    }
    timer_.start(std::min(left, kStep));
}

Written write_stdout(const QByteArray& bytes) {
    if (write_fully(STDOUT_FILENO, bytes.constData(), bytes.size())) return Written::Yes;
    // Reads errno as the failed write_fully left it. EPIPE means the pipe's reader has closed.
    return errno == EPIPE ? Written::ReaderGone : Written::Failed;
}

// Only CR LF pairs change; a lone CR stays.
QByteArray lf_lines(QByteArray text) { return text.replace("\r\n", "\n"); }

// Returns false if the socket pair cannot be made, in which case no handler is installed, or if
// any sigaction call fails.
bool catch_quit_signals(QCoreApplication& app, std::function<void()> on_quit) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    g_signal_fd = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, on_quit] {
        // The bytes are never read, so the notifier is turned off at once. Without that it would
        // fire again and again, and on_quit would run more than once.
        notifier->setEnabled(false);
        on_quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that a signal interrupts start again instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0 &&
           ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

bool catch_reopen_signal(QCoreApplication& app, std::function<void()> on_reopen) {
    int fds[2];
    // Non-blocking, so the drain loop below stops when the pair is empty instead of waiting.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return false;
    g_reopen_fd = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [fd = fds[1], on_reopen] {
        // Several signals before the loop came round ask for one reopening.
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {}
        on_reopen();
    });
    struct sigaction sa {};
    sa.sa_handler = on_reopen_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Replaces only SIGHUP's handler. From here on SIGHUP no longer sets the quit flag.
    return ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

// True as soon as a quit signal's handler has run, even before the event loop has called on_quit.
bool quit_requested() { return g_quit; }

} // namespace tessaro::cli
