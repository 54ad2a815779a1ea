// tessaro-cli plot: a recording's trend as a PNG or SVG file, drawn by the window's own renderer
// on the offscreen platform (no display needed). Built as the module tessaro-cli-plot.so, which
// plot_module.cpp loads, so that Qt Gui and the SVG generator stay out of the other commands.
#include "cli_common.h"
#include "plot_module.h"

#include "platform/safe_file.h"
#include "trend/recording_file.h"
#include "trend/trend_export.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

const QString kCommand = QStringLiteral("plot");
constexpr QSize kDefaultSize{1200, 600};
constexpr int kSmallest = 200;
constexpr int kLargest = 8192; // a 8192 x 8192 picture is 256 MB in memory while it is drawn

// A time from the command line, or why it is none.
struct GivenTime {
    std::optional<int64_t> ms;
    bool missing_locally = false; // a well-formed local time the clock skips (the spring-forward hour)
};

// "2026-12-10", "2026-12-10T17:05", "2026-12-10 17:05:03.120", with or without "Z" or an offset;
// without one, the computer's local time.
GivenTime parse_time(QString text) {
    text = text.trimmed();
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid()) return {};
        return {d.startOfDay().toMSecsSinceEpoch()}; // a midnight the clock skips: the day's first instant
    }
    if (text.size() > 10 && text[10] == u' ') text[10] = u'T';
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid()) return {t.toMSecsSinceEpoch()};
    // Well-formed as a time of UTC, yet no local time: the hour a daylight-saving change skips.
    const bool has_zone = text.endsWith(u'Z') || QRegularExpression(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$")).match(text).hasMatch();
    if (!has_zone && QDateTime::fromString(text + u'Z', Qt::ISODateWithMs).isValid()) return {std::nullopt, true};
    return {};
}

// The reason for --from or --to that gives no time.
QString time_problem(const QString& option, const QString& text, const GivenTime& t, const char* example) {
    if (t.missing_locally) {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime before = QDateTime::fromString(text.trimmed().left(10), Qt::ISODate);
        const int offset = zone.offsetFromUtc(before.isValid() ? before : QDateTime::currentDateTime());
        return QStringLiteral("%1: %2 does not exist in the local time zone %3 (the clock skips that hour); give the "
                              "zone, for example %2%4")
            .arg(option, text.trimmed(), QString::fromUtf8(zone.id()),
                 QStringLiteral("%1%2:%3")
                     .arg(QChar(offset < 0 ? u'-' : u'+'))
                     .arg(std::abs(offset) / 3600, 2, 10, QChar(u'0'))
                     .arg(std::abs(offset) / 60 % 60, 2, 10, QChar(u'0')));
    }
    return QStringLiteral("%1: expected a time such as %2").arg(option, QLatin1String(example));
}

// A local time of a reading for messages: "2026-12-10 17:05:03".
QString shown_time(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

std::optional<QSize> parse_size(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QSize s(m.captured(1).toInt(), m.captured(2).toInt());
    if (s.width() < kSmallest || s.height() < kSmallest || s.width() > kLargest || s.height() > kLargest)
        return std::nullopt;
    return s;
}

// The format asked for by --format; nullopt for another word.
std::optional<trend::PictureFormat> format_named(const QString& word) {
    if (word.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) return trend::PictureFormat::Png;
    if (word.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) return trend::PictureFormat::Svg;
    return std::nullopt;
}

// Standard input copied into an unnamed temporary file, so that a pipe is read as a recording is:
// in blocks, from a regular file, within the memory bound. The path names the open copy.
class StdinCopy {
public:
    std::optional<QString> make() {
        struct stat st {};
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return std::nullopt; // read where it is
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        fd_ = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) { // a file system without unnamed files: a named one, removed at once
            QByteArray name = folder + "/tessaro-plot-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ < 0) return reason_text(errno);
            ::unlink(name.constData());
        }
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return reason_text(errno);
            }
            if (!write_fully(fd_, buffer, n)) return reason_text(errno);
        }
        return std::nullopt;
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_ >= 0 ? fd_ : STDIN_FILENO); }
    ~StdinCopy() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

int plot_main(int argc, char** argv) {
    // Drawing text needs a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Draws the trend of a recording (the window's live log, tessaro-cli monitor's CSV or JSON lines)\n"
        "into OUT: a PNG picture or an SVG drawing by its suffix, the same picture as the trend window:\n"
        "the minimum-maximum band and mean line, OL marks, low-battery shading and gaps, local time.\n"
        "FILE - reads standard input; -o - writes standard output (with --format)."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The recording; - for standard input."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The picture to write: a name ending in .png or .svg, or - for "
                                                   "standard output."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption format_option(QStringLiteral("format"),
                                           QStringLiteral("png or svg: the picture's format, whatever OUT's name "
                                                          "(needed with -o -)."),
                                           QStringLiteral("FORMAT"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("Start of the span (2026-12-10T17:05, local time unless an offset "
                                                 "is given; default: the first reading)."),
                                  QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("End of the span (default: the last reading)."),
                                QStringLiteral("TIME"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Picture size in pixels, 200x200 to 8192x8192 (default 1200x600)."),
                                  QStringLiteral("WxH"));
    for (const auto& o : {output, format_option, from, to, size}) parser.addOption(o);
    if (const auto status = parse(parser, kCommand, args, 1)) return *status;
    const bool quiet_run = quiet(parser);

    auto usage = [](const QString& why) {
        complain(kCommand, why);
        return static_cast<int>(kUsage);
    };
    if (parser.positionalArguments().size() != 1) return usage(QStringLiteral("expected one recording FILE"));
    const QString input = parser.positionalArguments().first();
    const bool from_stdin = input == QLatin1String("-");
    if (!parser.isSet(output) || parser.value(output).isEmpty()) return usage(QStringLiteral("-o OUT is missing"));
    const QString out = parser.value(output);
    const bool to_stdout = names_stdout(out);
    std::optional<trend::PictureFormat> format;
    if (parser.isSet(format_option)) {
        format = format_named(parser.value(format_option));
        if (!format) return usage(QStringLiteral("--format: expected png or svg"));
        const auto by_name = to_stdout ? std::nullopt : trend::picture_format_of(out);
        if (by_name && by_name != format)
            return usage(QStringLiteral("--format %1 does not match the name %2").arg(parser.value(format_option), out));
    } else if (to_stdout) {
        return usage(QStringLiteral("-o -: give the picture's format with --format png or --format svg"));
    } else {
        format = trend::picture_format_of(out);
        if (!format) return usage(QStringLiteral("-o: the name must end in .png or .svg (or give --format)"));
    }
    QSize picture_size = kDefaultSize;
    if (parser.isSet(size)) {
        const auto s = parse_size(parser.value(size));
        if (!s) return usage(QStringLiteral("--size: expected WxH, each from 200 to 8192"));
        picture_size = *s;
    }
    GivenTime t0, t1;
    if (parser.isSet(from) && !(t0 = parse_time(parser.value(from))).ms)
        return usage(time_problem(QStringLiteral("--from"), parser.value(from), t0, "2026-12-10T17:05"));
    if (parser.isSet(to) && !(t1 = parse_time(parser.value(to))).ms)
        return usage(time_problem(QStringLiteral("--to"), parser.value(to), t1, "2026-12-10T18:00"));
    if (t0.ms && t1.ms && *t1.ms <= *t0.ms) return usage(QStringLiteral("--to must come after --from"));

    // The output is looked at before the recording is read: a file that may not be replaced fails
    // at once, not after a long read.
    if (to_stdout) {
        if (::isatty(STDOUT_FILENO)) {
            complain(kCommand, QStringLiteral("a picture is not written to a terminal: redirect standard output to a file "
                                              "or a pipe"));
            return kFailure;
        }
    } else {
        // By its mode, as the owner sees it: even where root could write it, a read-only file is kept.
        if (const std::optional<QString> why = output_refusal(out)) {
            complain(kCommand, QStringLiteral("cannot write %1: %2").arg(out, *why));
            return kFailure;
        }
    }

    // The font database (fontconfig, 15 ms and more) loads on another thread while the file is
    // read; joined before drawing, and on every way out before the application ends.
    std::jthread fonts;
    try {
        fonts = std::jthread([font = QGuiApplication::font()] { QFontMetricsF(font).height(); });
    } catch (const std::system_error&) { // no thread to be had: the drawing loads them itself
    }
    const QString shown_name = from_stdin ? QStringLiteral("standard input") : input;
    StdinCopy copy;
    if (from_stdin) {
        if (const auto why = copy.make()) {
            complain(kCommand, QStringLiteral("cannot read standard input: %1").arg(*why));
            return kFailure;
        }
    }
    trend::RecordingFile file;
    if (const auto why = file.open(from_stdin ? copy.path() : input)) {
        complain(kCommand, QStringLiteral("cannot read %1: %2").arg(shown_name, *why));
        return kFailure;
    }
    if (file.read_all() == trend::RecordingFile::Step::Refused) {
        complain(kCommand, QStringLiteral("cannot read %1: %2").arg(shown_name, file.refusal()));
        return kFailure;
    }
    const trend::Recording& rec = file.recording();
    if (!quiet_run && !file.notes().isEmpty()) complain(kCommand, shown_name + QStringLiteral(": ") + file.notes());
    if (!quiet_run && rec.size() == 0) complain(kCommand, shown_name + QStringLiteral(" holds no readings"));

    const trend::Span all = trend::fit_all(rec);
    trend::TrendRequest request;
    request.t0 = t0.ms.value_or(t1.ms && *t1.ms <= all.t0 ? *t1.ms - (all.t1 - all.t0) : all.t0);
    request.t1 = t1.ms.value_or(std::max(all.t1, request.t0 + trend::kShortestSpanMs));
    request.title = from_stdin ? shown_name : QFileInfo(input).fileName();
    // A span beside the readings would draw an empty picture: a script asked for readings that are not there.
    if (rec.size() > 0 && (t0.ms || t1.ms) && trend::summarize_span(rec, request.t0, request.t1).count == 0) {
        QStringList asked;
        if (t0.ms) asked << QStringLiteral("--from ") + parser.value(from).trimmed();
        if (t1.ms) asked << QStringLiteral("--to ") + parser.value(to).trimmed();
        complain(kCommand, QStringLiteral("the span asked for (%1) holds no reading: %2 runs from %3 to %4")
                               .arg(asked.join(u' '), shown_name, shown_time(rec.earliest()), shown_time(rec.latest())));
        return kFailure;
    }
    if (fonts.joinable()) fonts.join();
    const QByteArray bytes = trend::render_picture(*format, picture_size, rec, request, QGuiApplication::font());
    if (bytes.isEmpty()) {
        complain(kCommand, QStringLiteral("cannot make the picture"));
        return kFailure;
    }
    if (to_stdout) {
        if (write_stdout(bytes) == Written::Failed) {
            complain(kCommand, QStringLiteral("cannot write standard output: %1").arg(reason_text(errno)));
            return kFailure;
        }
        return kSuccess;
    }
    if (const auto why = write_file_atomically(out, bytes)) {
        complain(kCommand, QStringLiteral("cannot write %1: %2").arg(out, *why));
        return kFailure;
    }
    return kSuccess;
}

} // namespace
} // namespace tessaro::cli

extern "C" int tessaro_cli_plot(int argc, char** argv) { return tessaro::cli::plot_main(argc, argv); }
