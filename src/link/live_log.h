// The live log: one CSV line per live reading, appended crash-safely to a file of the operator's choice.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tessaro {

// At most this long between a line's write and its reaching the disk.
inline constexpr std::chrono::seconds kLiveLogSyncInterval{10};

enum class AlarmState { Alarm, Normal, NotLocked };

// One accepted live reading as the log records it.
struct LiveLogReading {
    QDateTime time;         // the computer's time when the frame was handled
    int count = 0;          // reading count
    uint8_t range = 0;      // range code of the frame
    bool low_batt = false;
    AlarmState alarm = AlarmState::NotLocked;
};

// "alarm", "normal" or "not locked": the alarm column's text.
const char* alarm_state_text(AlarmState state);

// The header line (CR LF at the end).
QByteArray live_log_header();

// "2026-12-10T17:05:03.120+01:00": local time with milliseconds and the UTC offset.
QString iso_time_ms(const QDateTime& time);

// Whether the meter shows the reading as overload: count 4000 in any range, "O  L" in range 50.
bool live_overload(int count, uint8_t range);

// The current in amperes as an exact decimal; empty for an overload or a range without a factor.
QString live_amperes(int count, uint8_t range);

// One log line (CR LF at the end): time, current_a, shown, overload, low_battery, alarm.
QByteArray live_log_line(const LiveLogReading& reading);

// What an existing file's first line (without its line end) shows. `finished` is false when the
// line is the file's unfinished end or stops at a NUL byte: a log cut short by a power failure.
enum class FirstLine {
    Own,     // a log of the kind written: continued
    Damaged, // the start of such a log, spoilt (cut, zeroed): kept aside under a new name
    Foreign, // anything else: refused and left as it is
};

// The kind of log a LiveLog writes.
struct LiveLogFormat {
    QByteArray header;                 // a new file's first line; empty when the format has none
    QByteArray line_end;               // ends a line that a power failure left unfinished
    std::function<FirstLine(QByteArrayView first_line, bool finished)> first_line;
};

// The live log's CSV: the header, CR LF, the header's prefix as a cut start.
LiveLogFormat live_log_format();

// Something that happened to the log's file, for the operator to hear of once.
struct LiveLogNotice {
    enum Kind {
        Deleted,     // the file was deleted while recording: a new one is started at the path
        RenamedAway, // it was renamed (a rotation without a signal): a new one is started at the path
        Replaced,    // another log took its name: that one is continued
        Truncated,   // it was cut short under the writer (copytruncate, ": > FILE"): written on from there
        SetAside,    // its start was damaged: it is kept as `aside`, and a new log is started at the path
    };
    Kind kind;
    QString aside;           // SetAside: the damaged file's new path
    bool new_header = false; // Truncated: the file was empty, and starts again with the header
};

// "live.csv" -> "live.damaged-20261213-073100.csv" in the same folder, for a damaged log kept aside.
QString damaged_log_name(const QString& path, const QDateTime& when, int attempt = 1);

// Appends lines to the log file. Each line goes to the kernel in one write as it is made; the
// file is flushed to the disk when a line comes 10 s or more after the last flush, and on close.
class LiveLog {
public:
    LiveLog() = default;
    LiveLog(const LiveLog&) = delete;
    LiveLog& operator=(const LiveLog&) = delete;
    ~LiveLog();

    // Opens path for appending the live log's CSV (see the other form).
    std::optional<QString> open(const QString& path);
    // Opens path for appending lines of format. A new or empty file gets the header, and the file
    // and its folder are synced, so that a power failure keeps the new log. An existing log is
    // continued; one whose start is damaged is renamed aside (never removed) and a new log started
    // (a SetAside notice); any other file is refused. nullopt on success, otherwise the reason
    // (nothing is then open).
    std::optional<QString> open(const QString& path, const LiveLogFormat& format);
    // Closes and opens the path again (SIGHUP after a rotation): a new file gets its header.
    std::optional<QString> reopen();
    // Writes one line. On failure the file is cut back to the last whole line it really holds,
    // the log is closed and the reason comes back.
    // Before each line the log checks that its path still names the open file and that the file
    // is no shorter than what was written to it. When the file was deleted, renamed or replaced,
    // or cut short under the writer, the log is started again at the path as open() would (a new
    // file with the header, or the log now there continued), so no line goes where no one sees
    // it, and a notice says what happened. When that fails the log is closed and the reason comes back.
    std::optional<QString> append(const QByteArray& line);
    // Flushes to the disk when lines are waiting and the interval has passed; checks the path
    // as append() does, so a deleted log comes back even while no readings come.
    std::optional<QString> sync_if_due();
    // What happened to the file since the last call (each told once), oldest first.
    QList<LiveLogNotice> take_notices() { return std::exchange(notices_, {}); }
    // Flushes and closes; the reason when the last flush failed. Nothing happens when closed.
    std::optional<QString> close();

    bool is_open() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    // Readings in the file: its lines after the header.
    qint64 readings() const { return readings_; }
    // The last open found the file empty (or made it) and wrote the header.
    bool started_new() const { return created_; }
    // The last failure was a write the system refused (a full disk), not a file refused.
    bool write_failed() const { return write_failed_; }

private:
    // Opens path as the format says; set_aside when a damaged file was renamed away instead.
    std::optional<QString> open_once(const QString& path, bool& set_aside);
    // Closes, then opens path (a damaged file there set aside first).
    std::optional<QString> start(const QString& path, const LiveLogFormat& format);
    std::optional<QString> fail(int error);
    // Starts the log again when path_ no longer names the open file or the file was cut short;
    // the reason when that fails.
    std::optional<QString> follow_path();

    int fd_ = -1;
    QString path_;
    LiveLogFormat format_;
    QList<LiveLogNotice> notices_;
    qint64 size_ = 0;
    qint64 readings_ = 0;
    bool created_ = false;
    bool write_failed_ = false;
    bool unsynced_ = false;
    std::chrono::steady_clock::time_point last_sync_{};
};

} // namespace tessaro
