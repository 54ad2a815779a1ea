// Reading recording files: regular files only, big blocks, whole lines, bounded memory.
#include "recording_file.h"

#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "records/records_csv.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::trend {

namespace {

// A checkpoint is kept for each 64th reading of a file, so an export starts reading at most 63
// readings before its first one. Raising this saves memory but makes exports re-read more lines.
constexpr size_t kCheckpointEvery = 64;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kRecordsHeaderStart = "record,time,";

// Half of what the system reports as available, the most a store may take by default.
size_t default_budget() {
    // Reads only the first 8192 bytes and looks for the "MemAvailable:" entry. For "MemAvailable:
    // 8000000 kB" the 13 characters of the key are skipped, the first word after trimming is
    // 8000000, and half of 8000000 × 1024 bytes gives a budget of 4,096,000,000 bytes.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.read(8192);
        const qsizetype at = text.indexOf("MemAvailable:");
        if (at >= 0) {
            const qsizetype end = text.indexOf('\n', at);
            const qint64 kb = text.mid(at + 13, end - at - 13).trimmed().split(' ').value(0).toLongLong();
            if (kb > 0) return static_cast<size_t>(kb) * 1024 / 2;
        }
    }
    // If the file cannot be read or holds no positive value, the budget is 1 GiB.
    return size_t{1} << 30;
}

// A line without its line end: LF, CR LF, or the CR CR LF that a CR LF file passed once more
// through a converter has.
std::string_view trimmed_line(const char* begin, const char* end) {
    while (end > begin && end[-1] == '\r') --end;
    // Any run of CRs before the end is dropped, so "abc\r\r" becomes "abc". The LF itself is
    // already outside [begin, end).
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

// A line quoted for a message, with what cannot be seen escaped (a CR, a tab, a NUL, a BOM), so
// that a line that looks like the expected one shows how it differs.
QString quoted(std::string_view text) {
    constexpr size_t kShown = 80;
    // Only the first 80 bytes are decoded, and an ellipsis is added after them when the line is
    // longer.
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), kShown)));
    QString s;
    for (const QChar c : whole) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            s += QStringLiteral("\\r");
        else if (u == u'\t')
            s += QStringLiteral("\\t");
        else if (u == 0)
            s += QStringLiteral("\\0");
        else if (u < 0x20 || u == 0x7F)
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
        else if (u == 0xFEFF || u == 0x00A0 || (u >= 0x200B && u <= 0x200F))
            s += QStringLiteral("\\u%1").arg(u, 4, 16, QChar(u'0'));
        else
            s += c;
    }
    if (text.size() > kShown) s += QChar(0x2026);
    return u'"' + s + u'"';
}

bool all_nul(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// Where a CR ends a line on its own (not one of the CRs before an LF); npos when none does.
size_t lone_cr(std::string_view bytes) {
    // Each CR is followed to the first byte that is not a CR. For "a\r\nb\rc", the CR at 1 runs
    // into an LF, so the search goes on from 2. The CR at 4 is followed by 'c', so 4 is returned.
    for (size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
        const size_t after = bytes.find_first_not_of('\r', at);
        if (after != std::string_view::npos && bytes[after] != '\n') return at;
        if (after == std::string_view::npos) return std::string_view::npos; // the LF may still come
        at = after;
    }
    return std::string_view::npos;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Calls on_line(begin, end, offset) for every whole line of the file from offset on, until it
// returns false or the file ends. Lines longer than the longest allowed are passed as empty.
template <typename F>
std::optional<QString> each_line(int fd, qint64 offset, F on_line) {
    // Uses its own 4 MiB buffer rather than the member one, which keeps export_segment const and
    // leaves the read state untouched. held is the unfinished line carried over from the last
    // read, and held_at is its file offset.
    QByteArray buffer(static_cast<qsizetype>(RecordingFile::kBlock), Qt::Uninitialized);
    size_t held = 0;
    qint64 held_at = offset; // file offset of buffer[0]
    bool long_line = false;
    for (;;) {
        // Reads after the carried bytes into the free room of the buffer. Carried bytes never
        // exceed kLongestLine, so the room is always at least 4 MiB minus 64 KiB.
        const ssize_t n = ::pread(fd, buffer.data() + held, static_cast<size_t>(buffer.size()) - held,
                                  static_cast<off_t>(held_at + static_cast<qint64>(held)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return reason_text(errno);
        }
        // At the end of the file, bytes after the last LF are never passed to on_line: only whole
        // lines count.
        if (n == 0) return std::nullopt;
        held += static_cast<size_t>(n);
        const char* p = buffer.constData();
        const char* end = p + held;
        const char* start = p;
        while (const char* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)))) {
            const qint64 at = held_at + (start - p);
            // The line that ends a too-long run is passed as empty (nl, nl), at the offset of its
            // last piece only.
            const bool go_on = long_line ? on_line(nl, nl, at) : on_line(start, nl, at);
            long_line = false;
            if (!go_on) return std::nullopt;
            start = nl + 1;
        }
        const size_t rest = static_cast<size_t>(end - start);
        // The unfinished part is more than 64 KiB, so it is dropped instead of carried. long_line
        // makes the LF that ends it yield an empty line.
        if (rest > RecordingFile::kLongestLine) {
            long_line = true;
            held_at += static_cast<qint64>(held);
            held = 0;
        } else {
            // Moves the unfinished line to the front so the next pread appends its rest, and
            // advances held_at past the bytes that were handed out.
            std::memmove(buffer.data(), start, rest);
            held_at += static_cast<qint64>(held - rest);
            held = rest;
        }
    }
}

QByteArray csv_line_from_json(std::string_view line) {
    JsonExtras extras;
    const auto r = parse_json_line(line, &extras);
    QByteArray out(r->time_text.data(), static_cast<qsizetype>(r->time_text.size()));
    out += ',';
    if (!(r->flags & kNoValue) && !extras.current_text.empty()) {
        double v = 0;
        std::from_chars(extras.current_text.data(), extras.current_text.data() + extras.current_text.size(), v);
        char text[64];
        // Fixed notation keeps an exponent out of the CSV. For example 1.5e-3 is written as
        // 0.0015.
        const auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
        out.append(text, res.ptr - text);
    }
    out += ',';
    QString shown = QString::fromUtf8(extras.shown.data(), static_cast<qsizetype>(extras.shown.size()));
    shown.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    out += csv_field(shown);
    out += (r->flags & kOverload) ? ",1" : ",0";
    out += (r->flags & kLowBattery) ? ",1," : ",0,";
    out += (r->flags & kAlarm) ? "alarm" : (r->flags & kNormal) ? "normal" : "not locked";
    return out;
}

} // namespace

RecordingFile::~RecordingFile() {
    if (fd_ >= 0) ::close(fd_);
    // Files left behind by rotations stay open for export until here.
    for (const Segment& seg : earlier_) ::close(seg.fd);
}

std::optional<QString> RecordingFile::open(const QString& path, size_t memory_budget) {
    const auto kind_refusal = [](mode_t mode) -> std::optional<QString> {
        const auto kind = not_regular_failure(mode);
        if (!kind) return std::nullopt;
        return kind->error == FileReadError::Folder
                   ? QStringLiteral("It is a folder, not a recording.")
                   : QStringLiteral("It is not a regular file (a pipe, socket or device is not read).");
    };
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The kind is looked at before the open: opening a serial device changes its lines.
    if (::stat(name.constData(), &st) != 0) return reason_text(errno);
    if (auto why = kind_refusal(st.st_mode)) return why;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return reason_text(errno);
    // And again on what was opened: the path may name another file by now.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return reason_text(error);
    }
    if (auto why = kind_refusal(st.st_mode)) {
        ::close(fd);
        return why;
    }
    // The budget is kept for reopening after a rotation. A budget of 0 means half of the available
    // memory.
    budget_ = memory_budget ? memory_budget : default_budget();
    // Even with long lines (JSON lines are about 130 bytes) a file this size needs more than there is.
    constexpr qint64 kLongLine = 160;
    constexpr qint64 kBytesPerReading = 16;
    // Assumes at least 16 bytes of store for each 160 bytes of file. For example, a
    // 1,000,000,000-byte file gives 6,250,000 readings × 16 bytes = 100,000,000 bytes, which must
    // fit the budget.
    const qint64 least = static_cast<qint64>(st.st_size) / kLongLine * kBytesPerReading;
    if (least > static_cast<qint64>(budget_)) {
        ::close(fd);
        return QStringLiteral("It is too large to show: %1 MB of readings need at least %2 MB of memory, and %3 MB "
                              "are available.")
            .arg(st.st_size >> 20)
            .arg(least >> 20)
            .arg(budget_ >> 20);
    }
    fd_ = fd;
    path_ = path;
    size_ = st.st_size;
    // The read buffer is made once and kept when a rotation reopens.
    if (!buffer_) buffer_ = allocate_block(kBlock);
    return std::nullopt;
}

void RecordingFile::refuse(const QString& reason) {
    refusal_ = reason;
    // Closing the descriptor is the signal: callers check fd_ < 0 after add_line to stop reading,
    // and read_some then reports Refused because refusal_ is set.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RecordingFile::grew() {
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // Compares with offset_, the end of the last whole line. Once shrank_ is set it stays set, so
    // the file is never read again.
    if (st.st_size < offset_) {
        shrank_ = true;
        return false;
    }
    size_ = st.st_size;
    // Compares with examined_, not offset_, so an unfinished last line that has not changed does
    // not count as growth.
    return size_ > examined_ && !shrank_;
}

bool RecordingFile::path_replaced() {
    if (fd_ < 0) return false;
    struct stat now {}, open_one {};
    if (::stat(QFile::encodeName(path_).constData(), &now) != 0) {
        path_gone_ = true; // renamed away, the new one not made yet
        return false;
    }
    path_gone_ = false;
    if (::fstat(fd_, &open_one) != 0) return false;
    // The same path names another file when the device or inode differs from those of the open
    // descriptor.
    return now.st_dev != open_one.st_dev || now.st_ino != open_one.st_ino;
}

std::optional<QString> RecordingFile::follow_replacement() {
    // Saves the old file's descriptor, format, first reading and checkpoints as a Segment before
    // open() overwrites fd_. fd_ is set to -1 so nothing stays pointing at the old descriptor
    // during the open.
    Segment old{fd_, format_, first_of_file_, std::move(checkpoints_)};
    const qint64 old_size = size_;
    fd_ = -1;
    if (auto why = open(path_, budget_)) {
        // If the new file fails, the old state is put back and the old file goes on being
        // followed.
        fd_ = old.fd;
        size_ = old_size;
        checkpoints_ = std::move(old.checkpoints);
        return why;
    }
    earlier_.push_back(std::move(old));
    checkpoints_.clear();
    // Readings of the new file are appended after the old ones, and its checkpoints count from
    // here.
    first_of_file_ = recording_.size();
    offset_ = examined_ = 0;
    line_ = 0;
    format_ = RecordingFormat::Unknown;
    skipping_long_ = shrank_ = nul_tail_ = path_gone_ = false;
    time_cache_ = TimeCache{};
    ++replacements_;
    return std::nullopt;
}

void RecordingFile::add_line(const char* begin, const char* end, qint64 offset) {
    ++line_;
    std::string_view line = trimmed_line(begin, end);
    if (format_ == RecordingFormat::Unknown) {
        // The format is settled by the first line that is not blank. Only that line may carry a
        // BOM.
        if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
        if (blank(line)) return;
        if (all_nul(line))
            return refuse(QStringLiteral("Line %1 is %2 NUL bytes, as a power cut can leave a file: it starts with no "
                                         "live log header and no JSON line.")
                              .arg(line_)
                              .arg(line.size()));
        // The header line holds no reading and is not counted, so the format is set and the line
        // skipped.
        if (line == kLiveLogHeader) {
            format_ = RecordingFormat::LiveLogCsv;
            return;
        }
        if (line.substr(0, 1) == "{") {
            if (!parse_json_line(line))
                return refuse(QStringLiteral("Line %1 is %2: no reading of tessaro-cli monitor --json (an object "
                                             "with \"time\" and \"current_a\").")
                                  .arg(line_)
                                  .arg(quoted(line)));
            format_ = RecordingFormat::JsonLines;
        } else if (line.find('\0') != std::string_view::npos) {
            return refuse(QStringLiteral("Line %1 holds binary data: it is not a text file.").arg(line_));
        } else if (line.substr(0, kRecordsHeaderStart.size()) == kRecordsHeaderStart) {
            return refuse(QStringLiteral("Line %1 is %2: this is a records file (File, Open CSV… reads it), not a "
                                         "live recording.")
                              .arg(line_)
                              .arg(quoted(line)));
        } else {
            return refuse(QStringLiteral("Line %1 is %2: a live log starts with the line \"%3\", and JSON lines with "
                                         "an object.")
                              .arg(line_)
                              .arg(quoted(line))
                              .arg(QLatin1String(kLiveLogHeader.data(), static_cast<qsizetype>(kLiveLogHeader.size()))));
        }
    }
    // A NUL run at the start of a line is counted once, with the line it appears in first. The
    // rest of the line is then read as usual.
    if (!line.empty() && line.front() == '\0') {
        // A power cut leaves a run of NUL bytes where the last lines were; the line written after
        // the restart follows it whole.
        const size_t nuls = std::min(line.find_first_not_of('\0'), line.size());
        if (!nul_bytes_) nul_line_ = line_;
        nul_bytes_ += static_cast<qint64>(nuls);
        line.remove_prefix(nuls);
    }
    if (blank(line)) return;
    const auto r =
        format_ == RecordingFormat::LiveLogCsv ? parse_csv_line(line, &time_cache_) : parse_json_line(line);
    if (!r) {
        // Lines in the known format that do not parse are counted and skipped rather than refused.
        ++skipped_;
        if (!first_skipped_) first_skipped_ = line_;
        return;
    }
    // The checkpoint is taken before the append, so it marks the line of readings 0, 64, 128 and
    // so on of this file. export_segment relies on this spacing.
    if ((recording_.size() - first_of_file_) % kCheckpointEvery == 0) checkpoints_.push_back(offset);
    if (!recording_.append(r->time_ms, r->amperes, r->flags))
        refuse(QStringLiteral("It holds more readings than can be shown (%1).").arg(recording_.size()));
}

RecordingFile::Step RecordingFile::read_some(size_t max_bytes) {
    // With no file and no refusal, there is nothing more to read.
    if (fd_ < 0) return refusal_.isEmpty() ? Step::AtEnd : Step::Refused;
    if (!grew()) {
        recording_.update();
        return Step::AtEnd;
    }
    const size_t want = static_cast<size_t>(std::min<qint64>(
        size_ - offset_, static_cast<qint64>(std::clamp(max_bytes, 2 * kLongestLine + 2, kBlock))));
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buffer_.get()) + got, want - got,
                                  static_cast<off_t>(offset_ + static_cast<qint64>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(reason_text(errno));
            return Step::Refused;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    const char* p = static_cast<const char*>(buffer_.get());
    const char* end = p + got;
    const char* start = p;
    while (const char* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)))) {
        // The first LF after a skipped long line only ends that line. The line is not added again.
        if (skipping_long_) {
            skipping_long_ = false;
        } else {
            // The offset is the file position of the line's first byte. add_line stores it as a
            // checkpoint.
            add_line(start, nl, offset_ + (start - p));
            if (fd_ < 0) return Step::Refused;
        }
        start = nl + 1;
    }
    size_t rest = static_cast<size_t>(end - start);
    const std::string_view tail(start, rest);
    // Only before the format is known: a first line that never ends in LF is either all NULs or
    // lines ended by CR alone.
    if (format_ == RecordingFormat::Unknown && rest > 0 && !skipping_long_) {
        // No line has ended yet: a file that never will, as the reader would otherwise call it "one
        // unfinished line", is named for what it is.
        if (all_nul(tail)) {
            refuse(QStringLiteral("It holds nothing but NUL bytes (%1 bytes), as a power cut can leave a file: there is "
                                  "no reading in it.")
                       .arg(static_cast<qint64>(rest)));
            return Step::Refused;
        }
        if (const size_t cr = lone_cr(tail); cr != std::string_view::npos) {
            std::string_view first = tail.substr(0, cr);
            if (first.substr(0, kBom.size()) == kBom) first.remove_prefix(kBom.size());
            refuse(QStringLiteral("Its lines end in a CR alone (the line end of old Mac files), not in LF or CR LF: line "
                                  "%1 is %2. Convert the line ends (for example with tr '\\r' '\\n') to read it.")
                       .arg(line_ + 1)
                       .arg(quoted(first)));
            return Step::Refused;
        }
    }
    nul_tail_ = rest > 0 && rest <= kLongestLine && all_nul(tail);
    // An unfinished part longer than 64 KiB is counted as one skipped line, only once however many
    // steps it spans. All of it is treated as read, so offset_ moves past it.
    if (rest > kLongestLine) {
        // Too long for a reading: counted once and skipped up to its end.
        if (!skipping_long_) {
            ++line_;
            ++skipped_;
            if (!first_skipped_) first_skipped_ = line_;
        }
        skipping_long_ = true;
        rest = 0;
    }
    // offset_ stops at the start of the unfinished line, which is read again next time. examined_
    // includes it, so grew() waits for new bytes.
    offset_ += static_cast<qint64>(got - rest);
    examined_ = offset_ + static_cast<qint64>(rest);
    recording_.update();
    // Memory is checked after each step, so the store can pass the budget by at most one step's
    // readings before the refusal.
    if (recording_.memory_bytes() > budget_) {
        refuse(QStringLiteral("It is too large to show: its readings need more than the %1 MB of memory available.")
                   .arg(budget_ >> 20));
        return Step::Refused;
    }
    return offset_ + static_cast<qint64>(rest) >= size_ ? Step::AtEnd : Step::More;
}

RecordingFile::Step RecordingFile::read_all() {
    Step s;
    // Steps until AtEnd or Refused. A file that keeps growing fast can keep this looping.
    while ((s = read_some()) == Step::More) {
    }
    return s;
}

QString RecordingFile::notes() const {
    QStringList parts;
    if (skipped_ == 1)
        parts << QStringLiteral("Line %1 is no reading and was skipped.").arg(first_skipped_);
    else if (skipped_ > 1)
        parts << QStringLiteral("%1 lines are no readings and were skipped (the first is line %2).")
                     .arg(skipped_)
                     .arg(first_skipped_);
    if (nul_bytes_ > 0)
        parts << QStringLiteral("%1 NUL bytes, as a power cut leaves, were passed over (the first before line %2).")
                     .arg(nul_bytes_)
                     .arg(nul_line_);
    // A NUL-only tail gets its own sentence. An unfinished line is not mentioned while a long line
    // is being skipped.
    if (unfinished_bytes() > 0 && !skipping_long_ && nul_tail_)
        parts << QStringLiteral("The file ends in %1 NUL bytes, as a power cut or a full disk can leave: no reading "
                                "there.")
                     .arg(unfinished_bytes());
    else if (unfinished_bytes() > 0 && !skipping_long_)
        parts << QStringLiteral("The last line is unfinished (%1 bytes) and not shown yet.").arg(unfinished_bytes());
    // Each run after the first is counted as one step back in time, so 3 runs give "backwards 2
    // times".
    const size_t back = recording_.runs() > 0 ? recording_.runs() - 1 : 0;
    if (back == 1)
        parts << QStringLiteral("The time goes backwards once (marked).");
    else if (back > 1)
        parts << QStringLiteral("The time goes backwards %1 times (marked).").arg(back);
    if (shrank_) parts << QStringLiteral("The file got shorter: it is no longer followed; open it again.");
    if (path_gone_)
        parts << QStringLiteral("The file was renamed or removed: what is still written to it is shown, and a new "
                                "file at its name will be followed.");
    if (replacements_ == 1)
        parts << QStringLiteral("The file was renamed away (rotated): the readings go on from the new file at its name.");
    else if (replacements_ > 1)
        parts << QStringLiteral("The file was renamed away (rotated) %1 times: the readings go on from the newest file at "
                                "its name.")
                     .arg(replacements_);
    return parts.join(u' ');
}

std::optional<QString> RecordingFile::export_csv(int64_t t0, int64_t t1, QByteArray& out) const {
    // The header is written even when no reading falls in the span.
    out = QByteArray(kLiveLogHeader.data(), static_cast<qsizetype>(kLiveLogHeader.size())) + "\r\n";
    // The readings in the span lie between the first of them in any run and the last.
    const Recording& rec = recording_;
    size_t from = rec.size(), to = 0;
    for (size_t k = 0; k < rec.runs(); ++k) {
        // Each run is searched on its own, with lower_bound at t0 and t1 + 1 making t1 inclusive.
        // from and to then cover the readings in the span from every run.
        const size_t a = rec.lower_bound(k, t0), b = rec.lower_bound(k, t1 + 1);
        if (a < b) {
            from = std::min(from, a);
            to = std::max(to, b);
        }
    }
    if (from >= to) return std::nullopt;
    if (fd_ < 0) return QStringLiteral("The file is no longer open.");
    // File by file: the ones a rotation renamed away, then the one at the path.
    for (size_t k = 0; k < earlier_.size(); ++k) {
        // An earlier file's readings end where the next file's begin. The last earlier file ends
        // at first_of_file_.
        const size_t seg_end = k + 1 < earlier_.size() ? earlier_[k + 1].first : first_of_file_;
        if (auto why = export_segment(earlier_[k], seg_end, from, to, t0, t1, out)) return why;
    }
    // The current file is wrapped as a Segment so all files go through the same export path. This
    // copies its checkpoints.
    const Segment current{fd_, format_, first_of_file_, checkpoints_};
    return export_segment(current, rec.size(), from, to, t0, t1, out);
}

std::optional<QString> RecordingFile::export_segment(const Segment& seg, size_t seg_end, size_t from, size_t to,
                                                     int64_t t0, int64_t t1, QByteArray& out) const {
    from = std::max(from, seg.first);
    to = std::min(to, seg_end);
    // A file whose part of the store holds no reading in [from, to) has nothing to export. A file
    // with no readings also has no checkpoint.
    if (from >= to || seg.checkpoints.empty()) return std::nullopt;
    // Starts at the closest checkpoint at or before from. With from − first = 130, cp is 2, and
    // index starts at first + 128. The first two readings parsed are passed over.
    const size_t cp = (from - seg.first) / kCheckpointEvery;
    size_t index = seg.first + cp * kCheckpointEvery;
    const bool json = seg.format == RecordingFormat::JsonLines;
    return each_line(seg.fd, seg.checkpoints[cp], [&](const char* b, const char* e, qint64) {
        std::string_view line = trimmed_line(b, e);
        line.remove_prefix(std::min(line.find_first_not_of('\0'), line.size())); // as add_line does
        // Lines are skipped exactly as add_line skipped them, so index counts the same readings as
        // the store. Too-long lines arrive empty from each_line.
        if (blank(line) || line.size() > kLongestLine) return true;
        const auto r = json ? parse_json_line(line) : parse_csv_line(line);
        if (!r) return true;
        // Between from and to, readings whose time lies outside [t0, t1] are left out too, because
        // the range was taken over all runs.
        if (index >= from && r->time_ms >= t0 && r->time_ms <= t1) {
            if (json)
                out += csv_line_from_json(line);
            else
                out.append(line.data(), static_cast<qsizetype>(line.size()));
            out += "\r\n";
        }
        // Returning false stops each_line once the last reading in the range has been handled.
        return ++index < to;
    });
}

} // namespace tessaro::trend
