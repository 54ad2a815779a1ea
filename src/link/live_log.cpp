// The live log's line format and its append-only, crash-safe writer.
#include "live_log.h"

#include "link/live_reading.h"
#include "records/number_text.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "records/records_csv.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

namespace {

constexpr uint8_t kRangeHundredthsA = 50;
constexpr int kRangeFullScale = 10000; // shown as "O  L" in range 50
constexpr size_t kReadChunk = 64 * 1024;

// Decimal places from a live count to amperes; nullopt for a range without a factor.
std::optional<int> live_ampere_decimals(uint8_t range) {
    switch (range) {
    case 48: return 0;
    case 49: return 1;
    case 50: return 2;
    case 51: return 3;
    case 64: return 3;
    case 65: return 4;
    case 66: return 5;
    default: return std::nullopt;
    }
}

} // namespace

const char* alarm_state_text(AlarmState state) {
    switch (state) {
    case AlarmState::Alarm: return "alarm";
    case AlarmState::Normal: return "normal";
    case AlarmState::NotLocked: return "not locked";
    }
    return "not locked";
}

QByteArray live_log_header() { return QByteArrayLiteral("time,current_a,shown,overload,low_battery,alarm\r\n"); }

QString iso_time_ms(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool live_overload(int count, uint8_t range) {
    return count == kOverloadCount || (range == kRangeHundredthsA && count == kRangeFullScale);
}

QString live_amperes(int count, uint8_t range) {
    const auto decimals = live_ampere_decimals(range);
    if (!decimals || live_overload(count, range)) return {};
    return QString::fromStdString(exact_decimal(count, *decimals));
}

QByteArray live_log_line(const LiveLogReading& r) {
    QByteArray line = iso_time_ms(r.time).toLatin1();
    line += ',' + live_amperes(r.count, r.range).toLatin1();
    line += ',' + csv_field(live_reading_text(r.count, r.range).trimmed());
    line += live_overload(r.count, r.range) ? ",1" : ",0";
    line += r.low_batt ? ",1," : ",0,";
    line += alarm_state_text(r.alarm);
    line += "\r\n";
    return line;
}

LiveLogFormat live_log_format() {
    LiveLogFormat format;
    format.header = live_log_header();
    format.line_end = QByteArrayLiteral("\r\n");
    const QByteArray bare = format.header.chopped(2);
    format.first_line = [bare](QByteArrayView line, bool finished) {
        if (line == bare) return FirstLine::Own;
        // Only a line the file ends in (or a NUL stops) can be a header cut short; a whole line
        // that differs is another program's.
        if (!finished && bare.startsWith(line)) return FirstLine::Damaged;
        return FirstLine::Foreign;
    };
    return format;
}

QString damaged_log_name(const QString& path, const QDateTime& when, int attempt) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    // The suffix stays last, so file dialogs filtering on it still list the file.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    QString mark = QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 1) mark += u'-' + QString::number(attempt);
    return folder + stem + mark + suffix;
}

namespace {

// Makes a file's name in its folder survive a power failure (ignored where the folder cannot be synced).
void sync_folder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::fsync(fd) != 0) { /* a folder some file systems cannot sync: the file itself is synced */ }
    ::close(fd);
}

// The length of fd's file up to and with its last line feed before `end` (0 when it has none).
off_t last_line_end(int fd, off_t end) {
    char chunk[4096];
    while (end > 0) {
        const off_t from = end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
        const ssize_t n = ::pread(fd, chunk, static_cast<size_t>(end - from), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return end; // unreadable: nothing is cut
        for (ssize_t i = n; i > 0; --i)
            if (chunk[i - 1] == '\n') return from + i;
        end = from;
    }
    return 0;
}

// Renames path (whose file is st) to a free name of damaged_log_name's; the new name, or the reason.
std::optional<QString> rename_aside(const QString& path, const struct stat& st, QString& aside) {
    const QByteArray name = QFile::encodeName(path);
    struct stat now {};
    if (::stat(name.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return QStringLiteral("It was changed by another program while being opened.");
    const QDateTime when = QDateTime::currentDateTime();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        aside = damaged_log_name(path, when, attempt);
        const QByteArray target = QFile::encodeName(aside);
        if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return reason_text(errno);
        // A file system without the no-replace rename: never over a file that is there.
        struct stat taken {};
        if (::lstat(target.constData(), &taken) == 0) continue;
        if (::rename(name.constData(), target.constData()) == 0) return std::nullopt;
        return reason_text(errno);
    }
    return QStringLiteral("No free name for keeping it aside.");
}

} // namespace

LiveLog::~LiveLog() { close(); }

std::optional<QString> LiveLog::open(const QString& path) { return open(path, live_log_format()); }

std::optional<QString> LiveLog::open(const QString& path, const LiveLogFormat& format) {
    notices_.clear();
    return start(path, format);
}

std::optional<QString> LiveLog::reopen() {
    if (path_.isEmpty()) return QStringLiteral("The log is not open.");
    const QString path = path_;
    const LiveLogFormat format = format_;
    return start(path, format);
}

std::optional<QString> LiveLog::start(const QString& path, const LiveLogFormat& format) {
    close();
    path_ = path;
    format_ = format;
    // A damaged file is set aside once; the next attempt finds the path free for a new log.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool set_aside = false;
        if (auto failure = open_once(path, set_aside)) return failure;
        if (!set_aside) return std::nullopt;
    }
    return QStringLiteral("Another damaged file took its place at once.");
}

std::optional<QString> LiveLog::open_once(const QString& path, bool& set_aside) {
    write_failed_ = false;
    const QByteArray& header = format_.header;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Only a regular file is a log. Looked at before opening, since opening a device may act on it
    // (a serial port's lines change); the open never waits, and the descriptor is checked again.
    if (::stat(name.constData(), &st) == 0) {
        if (const auto kind = not_regular_failure(st.st_mode)) return file_read_text(*kind);
    }
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return reason_text(errno);
    auto refuse = [fd](const QString& reason) {
        ::close(fd);
        return std::optional<QString>(reason);
    };
    if (::fstat(fd, &st) != 0) return refuse(reason_text(errno));
    if (const auto kind = not_regular_failure(st.st_mode)) return refuse(file_read_text(*kind));

    qint64 size = st.st_size;
    qint64 lines = 0;
    created_ = size == 0;
    if (size == 0) {
        if (!write_fully(fd, header.constData(), header.size())) {
            const int error = errno;
            write_failed_ = true;
            if (::ftruncate(fd, 0) != 0) { /* the reason below is the one that matters */ }
            return refuse(reason_text(error));
        }
        size = header.size();
        // The new log and its name reach the disk now: a power failure must not leave the path
        // without the file, or the file without its header.
        if (::fdatasync(fd) != 0) return refuse(reason_text(errno));
        sync_folder(path);
    } else {
        QByteArray chunk(static_cast<qsizetype>(kReadChunk), Qt::Uninitialized);
        off_t at = 0;
        char last = '\n';
        bool header_checked = false;
        while (at < size) {
            const ssize_t n = ::pread(fd, chunk.data(), kReadChunk, at);
            if (n < 0) {
                if (errno == EINTR) continue;
                return refuse(reason_text(errno));
            }
            if (n == 0) break;
            if (!header_checked) {
                // An existing file is continued only when it is a log of the same format.
                QByteArrayView first(chunk.constData(), n);
                const qsizetype end = first.indexOf('\n');
                // A first line that runs on past the chunk is no line the log wrote: finished.
                bool finished = end >= 0 || n < size;
                if (end >= 0) first = first.first(end);
                // A power failure may leave zeros where the file's first bytes should be.
                if (const qsizetype zero = first.indexOf('\0'); zero >= 0) {
                    first = first.first(zero);
                    finished = false;
                }
                if (first.endsWith('\r')) first.chop(1);
                switch (format_.first_line(first, finished)) {
                case FirstLine::Own: break;
                case FirstLine::Foreign:
                    return refuse(QStringLiteral("It is not a live log of this program (its first line differs)."));
                case FirstLine::Damaged: {
                    QString aside;
                    if (const auto failure = rename_aside(path, st, aside))
                        return refuse(QStringLiteral("Its start is damaged, and it could not be kept aside under "
                                                     "another name.\n%1")
                                          .arg(*failure));
                    ::close(fd);
                    notices_.append({LiveLogNotice::SetAside, aside, false});
                    set_aside = true;
                    return std::nullopt;
                }
                }
                header_checked = true;
            }
            lines += QByteArrayView(chunk.constData(), n).count('\n');
            last = chunk[static_cast<qsizetype>(n - 1)];
            at += n;
        }
        size = at;
        if (last != '\n') {
            // A line cut by a power failure is ended, so the next reading starts a line of its own
            // (a line cut between its CR and LF only lacks the LF).
            const QByteArray end = last == '\r' ? QByteArrayLiteral("\n") : format_.line_end;
            if (!write_fully(fd, end.constData(), end.size())) {
                write_failed_ = true;
                return refuse(reason_text(errno));
            }
            size += end.size();
            ++lines;
        }
        if (!header.isEmpty()) --lines;
    }
    fd_ = fd;
    size_ = size;
    readings_ = lines;
    unsynced_ = true;
    last_sync_ = std::chrono::steady_clock::now();
    return std::nullopt;
}

std::optional<QString> LiveLog::fail(int error) {
    write_failed_ = true;
    // The file keeps the whole lines it really holds, and nothing else: the length is the file's
    // own (what the writer believes may be out of date, after a truncation under it), and it is
    // only ever cut, never extended.
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        const off_t keep = last_line_end(fd_, st.st_size);
        if (keep < st.st_size && ::ftruncate(fd_, keep) != 0) { /* the write's reason is the one reported */ }
    }
    ::close(fd_);
    fd_ = -1;
    unsynced_ = false;
    return reason_text(error);
}

std::optional<QString> LiveLog::follow_path() {
    struct stat open_file {};
    if (::fstat(fd_, &open_file) != 0) return std::nullopt; // the write will tell
    std::optional<LiveLogNotice::Kind> change;
    struct stat at_path {};
    if (::stat(QFile::encodeName(path_).constData(), &at_path) == 0) {
        if (at_path.st_dev != open_file.st_dev || at_path.st_ino != open_file.st_ino) change = LiveLogNotice::Replaced;
    } else if (errno == ENOENT || errno == ENOTDIR) {
        change = open_file.st_nlink == 0 ? LiveLogNotice::Deleted : LiveLogNotice::RenamedAway;
    } else if (open_file.st_nlink == 0) {
        change = LiveLogNotice::Deleted;
    }
    // Shorter than what was written to it: cut under the writer (copytruncate, ": > FILE").
    if (!change && open_file.st_size < size_) change = LiveLogNotice::Truncated;
    if (!change) return std::nullopt;
    // The old file keeps what reached it (under its new name, if it has one).
    const qsizetype told_before = notices_.size();
    if (const auto failure = reopen()) {
        const QString what = *change == LiveLogNotice::Truncated
                                 ? QStringLiteral("The file was cut short while recording and could not be continued.")
                                 : QStringLiteral("The file was deleted or replaced while recording and could not be "
                                                  "started again.");
        return what + u'\n' + *failure;
    }
    notices_.insert(told_before, {*change, QString(), created_});
    return std::nullopt;
}

std::optional<QString> LiveLog::append(const QByteArray& line) {
    if (fd_ < 0) return QStringLiteral("The log is not open.");
    if (auto failure = follow_path()) return failure;
    if (!write_fully(fd_, line.constData(), line.size())) return fail(errno);
    size_ += line.size();
    ++readings_;
    unsynced_ = true;
    return sync_if_due();
}

std::optional<QString> LiveLog::sync_if_due() {
    if (fd_ < 0) return std::nullopt;
    if (auto failure = follow_path()) return failure;
    if (!unsynced_) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_sync_ < kLiveLogSyncInterval) return std::nullopt;
    last_sync_ = now;
    if (::fdatasync(fd_) != 0) return fail(errno);
    unsynced_ = false;
    return std::nullopt;
}

std::optional<QString> LiveLog::close() {
    if (fd_ < 0) return std::nullopt;
    std::optional<QString> reason;
    if (unsynced_ && ::fdatasync(fd_) != 0) reason = reason_text(errno);
    if (::close(fd_) != 0 && !reason) reason = reason_text(errno);
    fd_ = -1;
    unsynced_ = false;
    return reason;
}

} // namespace tessaro
