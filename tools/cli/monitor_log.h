// tessaro-cli monitor -o: the run's live log, which never stops the readings or their publishing.
#pragma once

#include "link/live_log.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

namespace tessaro::cli {

// A log that cannot be written (a full disk) is told once, tried again every kLogRetry, and its
// lines wait in memory meanwhile (the oldest dropped beyond kLogHeldBytes). What happens to the
// file under the monitor (deleted, renamed, cut short, a damaged start kept aside) is told on stderr.
class MonitorLog : public QObject {
public:
    static constexpr std::chrono::seconds kLogRetry{10};
    static constexpr qint64 kLogHeldBytes = 8 << 20;

    MonitorLog(const QString& path, bool json, bool quiet);

    // Opens the log. The reason when the file is refused (not a log of ours, no such folder, no
    // right to write): the run then does not start. A full disk is no refusal: the run starts,
    // and the log is tried again.
    std::optional<QString> open();
    // One reading's line: written, or held while the log fails.
    void write(const QByteArray& line);
    // SIGHUP: the path is opened again (after a rotation, a new file with its header).
    void reopen();
    // At the end of the run: lines still held are tried once more and the log is closed.
    // kSuccess, or kFailure (told on stderr) when a reading is not in the file.
    int finish();

private:
    void tick();
    void failed(const QString& why);
    void retry();
    bool write_held();
    void hold(const QByteArray& line);
    void tell_notices();
    void say(const QString& text) const;
    void tell_renamed();

    LiveLog log_;
    QString path_;
    LiveLogFormat format_;
    bool quiet_;
    QTimer tick_;
    std::deque<QByteArray> held_;
    qint64 held_bytes_ = 0;
    qint64 dropped_ = 0;      // held lines given up for room
    bool failing_ = false;
    bool told_failure_ = false; // this failure was told (a short outage right after another is not)
    QString failure_;
    std::chrono::steady_clock::time_point retry_at_{};
    std::chrono::steady_clock::time_point recovered_at_{};
    bool ever_recovered_ = false;
    // A log renamed away is told only when no SIGHUP follows soon: logrotate renames, then signals.
    std::optional<std::chrono::steady_clock::time_point> renamed_at_;
};

} // namespace tessaro::cli
