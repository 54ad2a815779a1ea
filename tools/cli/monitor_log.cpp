// The monitor's live log: written through, followed under rotation, held in memory on a full disk.
#include "monitor_log.h"

#include "cli_common.h"

#include "link/live_json.h"

#include <cstdio>

namespace tessaro::cli {
namespace {

using Clock = std::chrono::steady_clock;

const QString kCommand = QStringLiteral("monitor");
// How often the log is synced, followed and tried again while no reading comes.
constexpr std::chrono::seconds kTick{1};
// A failure this soon after the log was written again is not told again (a disk at its limit).
constexpr std::chrono::seconds kQuietAfterRecovery{60};
// A rename followed by SIGHUP within this time is a rotation, told as such.
constexpr std::chrono::seconds kRotationGrace{5};

} // namespace

// The format is fixed here for the whole run. The timer is set up but only started by open.
MonitorLog::MonitorLog(const QString& path, bool json, bool quiet)
    : path_(path), format_(json ? live_json_format() : live_log_format()), quiet_(quiet) {
    tick_.setInterval(kTick);
    connect(&tick_, &QTimer::timeout, this, &MonitorLog::tick);
}

// A refusal (a reason while the log has no write failure) is returned with the timer stopped, so
// the run does not start. A write failure instead enters the failing state and returns nothing,
// and the started timer brings the retries.
std::optional<QString> MonitorLog::open() {
    const auto why = log_.open(path_, format_);
    tell_notices();
    if (why && !log_.write_failed()) return why;
    if (why) failed(*why);
    tick_.start();
    return std::nullopt;
}

// While failing, lines go behind the held ones, so their order is kept. A line whose append fails
// is held before failed runs, so it is retried with the rest.
void MonitorLog::write(const QByteArray& line) {
    if (failing_) return hold(line);
    const auto why = log_.append(line);
    tell_notices();
    if (!why) return;
    hold(line);
    failed(*why);
}

// While failing, a SIGHUP just retries at once: it reopens if closed and writes the held lines.
void MonitorLog::reopen() {
    // Renamed by a rotation just before: the new file the log started at once is the new log.
    const bool rotated = renamed_at_.has_value();
    renamed_at_.reset();
    if (failing_) return retry();
    const auto why = log_.reopen();
    tell_notices();
    if (why) return failed(*why);
    if (!quiet_)
        say(log_.started_new() || rotated ? QStringLiteral("SIGHUP: a new log %1 is started").arg(path_)
                                          : QStringLiteral("SIGHUP: %1 opened again").arg(path_));
}

void MonitorLog::tell_renamed() {
    renamed_at_.reset();
    say(QStringLiteral("%1 was renamed away while recording: a new log is started under that name "
                       "(after a rotation, send SIGHUP)")
            .arg(path_));
}

// The timer stops first so no tick runs during the last retry. Missing is dropped plus held lines:
// 3 dropped and 5 held is told as 8 readings. That loss is reported in preference to a close
// failure.
int MonitorLog::finish() {
    tick_.stop();
    if (renamed_at_) tell_renamed();
    if (failing_) retry();
    const auto unfinished = log_.close();
    const qint64 missing = dropped_ + static_cast<qint64>(held_.size());
    if (missing > 0) {
        complain(kCommand, QStringLiteral("cannot write %1: %2 (%3 readings are not in it)")
                               .arg(path_, failure_.isEmpty() ? QStringLiteral("the log failed") : failure_)
                               .arg(missing));
        return kFailure;
    }
    if (unfinished) {
        complain(kCommand, QStringLiteral("cannot finish %1: %2").arg(path_, *unfinished));
        return kFailure;
    }
    return kSuccess;
}

// Runs every kTick. A rename with no SIGHUP within kRotationGrace is told. While failing, the log
// is retried once retry_at_ has passed; otherwise it is synced when due.
void MonitorLog::tick() {
    if (renamed_at_ && Clock::now() - *renamed_at_ >= kRotationGrace) tell_renamed();
    if (failing_) {
        if (Clock::now() >= retry_at_) retry();
        return;
    }
    const auto why = log_.sync_if_due();
    tell_notices();
    if (why) failed(*why);
}

// Each call renews the reason and pushes the retry out by kLogRetry. Only the first failure of an
// outage sets failing_ and decides whether to tell it. It is told when the log never recovered, or
// recovered at least kQuietAfterRecovery ago: a failure 20 s after a recovery stays silent, and so
// does its recovery message.
void MonitorLog::failed(const QString& why) {
    failure_ = QString(why).replace(u'\n', u' ');
    retry_at_ = Clock::now() + kLogRetry;
    if (failing_) return;
    failing_ = true;
    told_failure_ = !ever_recovered_ || Clock::now() - recovered_at_ >= kQuietAfterRecovery;
    if (told_failure_)
        complain(kCommand, QStringLiteral("cannot write %1: %2; the readings go on, held in memory, and the log is "
                                          "tried again every %3 s")
                               .arg(path_, why)
                               .arg(kLogRetry.count()));
}

// The retry time moves on first, so a failed attempt waits another kLogRetry. failing_ is cleared
// only after every held line is written. The held count is taken before draining for the message.
void MonitorLog::retry() {
    retry_at_ = Clock::now() + kLogRetry;
    if (!log_.is_open()) {
        const auto why = log_.reopen();
        tell_notices();
        if (why) {
            failure_ = QString(*why).replace(u'\n', u' ');
            return;
        }
    }
    const qint64 held = static_cast<qint64>(held_.size());
    if (!write_held()) return;
    failing_ = false;
    ever_recovered_ = true;
    recovered_at_ = Clock::now();
    if (!told_failure_) return;
    QString text = QStringLiteral("%1 is written again; the %2 readings held meanwhile are in it").arg(path_).arg(held);
    if (dropped_ > 0) text += QStringLiteral(", %1 older ones were dropped for room").arg(dropped_);
    complain(kCommand, text);
}

// Writes from the front and stops at the first failure, leaving that line at the front. The queue
// and held_bytes_ stay in step with what is still unwritten.
bool MonitorLog::write_held() {
    while (!held_.empty()) {
        const auto why = log_.append(held_.front());
        tell_notices();
        if (why) {
            failure_ = QString(*why).replace(u'\n', u' ');
            return false;
        }
        held_bytes_ -= held_.front().size();
        held_.pop_front();
    }
    return true;
}

// Keeps held_bytes_ at or under kLogHeldBytes (8 << 20 bytes) by dropping the oldest lines. A
// single line larger than that drops itself too, leaving the queue empty.
void MonitorLog::hold(const QByteArray& line) {
    held_.push_back(line);
    held_bytes_ += line.size();
    while (held_bytes_ > kLogHeldBytes && !held_.empty()) {
        held_bytes_ -= held_.front().size();
        held_.pop_front();
        ++dropped_;
    }
}

// Every notice kind but RenamedAway is told at once. A rename only records its first time, to be
// told by tick or finish unless a SIGHUP clears it through reopen.
void MonitorLog::tell_notices() {
    for (const LiveLogNotice& n : log_.take_notices()) {
        switch (n.kind) {
        case LiveLogNotice::Deleted:
            say(QStringLiteral("%1 was deleted while recording: a new log is started under that name").arg(path_));
            break;
        case LiveLogNotice::RenamedAway:
            if (!renamed_at_) renamed_at_ = Clock::now();
            break;
        case LiveLogNotice::Replaced:
            say(QStringLiteral("%1 was replaced by another file while recording: recording goes on in the file "
                               "now under that name")
                    .arg(path_));
            break;
        case LiveLogNotice::Truncated:
            say(QStringLiteral("%1 was cut short by another program while recording: recording goes on in it%2")
                    .arg(path_, n.new_header ? QStringLiteral(", from a new header") : QString()));
            break;
        case LiveLogNotice::SetAside:
            say(QStringLiteral("the start of %1 is damaged (a power failure?): it is kept as %2, and a new log is "
                               "started as %1")
                    .arg(path_, n.aside));
            break;
        }
    }
}

void MonitorLog::say(const QString& text) const { complain(kCommand, text); }

} // namespace tessaro::cli
