// The live log: starting and stopping a recording, one line per accepted live reading, its flushes.
#include "app/form1.h"

#include "link/alarm_rules.h"
#include "link/live_log.h"
#include "link/live_reading.h"
#include "platform/paths.h"
#include "platform/user_seam.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>

#include <optional>

namespace tessaro {

namespace {

MessageRequest warning(const QString& text) { return system_prompt_warning(text); }

// The reason comes after the file name, on its own line.
MessageRequest stopped(const QString& name, const QString& reason) {
    return warning(QStringLiteral("Recording to \"%1\" stopped.\n%2").arg(QDir::toNativeSeparators(name), reason));
}

// What happened to the log's file, in one box; nullopt when nothing did.
std::optional<MessageRequest> told(const QString& name, const QList<LiveLogNotice>& notices) {
    // Every notice adds one paragraph, so several changes reported at once end up in a single box.
    QStringList texts;
    const QString file = QDir::toNativeSeparators(name);
    for (const LiveLogNotice& n : notices) {
        switch (n.kind) {
        case LiveLogNotice::Deleted:
        case LiveLogNotice::RenamedAway:
        case LiveLogNotice::Replaced:
            texts << QStringLiteral("The file \"%1\" was deleted or replaced while recording.\n"
                                    "Recording goes on in the file now under that name.")
                         .arg(file);
            break;
        case LiveLogNotice::Truncated:
            texts << QStringLiteral("The file \"%1\" was cut short by another program while recording.\n"
                                    "Recording goes on in it%2.")
                         .arg(file, n.new_header ? QStringLiteral(", starting again with the header") : QString());
            break;
        case LiveLogNotice::SetAside:
            // %1 is used twice: the damaged file's old name is the name the new log now has.
            texts << QStringLiteral("The file \"%1\" did not start as a live log does: a power failure may have "
                                    "damaged it.\nIt is kept as \"%2\", and recording goes on in a new file \"%1\".")
                         .arg(file, QDir::toNativeSeparators(n.aside));
            break;
        }
    }
    if (texts.isEmpty()) return std::nullopt;
    return warning(texts.join(QStringLiteral("\n\n")));
}

} // namespace

void Form1::start_recording() {
    // Starting twice does nothing: an open log is never replaced by a second one.
    if (quitting || live_log.is_open()) return;
    SaveRequest request;
    request.folder = paths::save_folder();
    request.file_name = QStringLiteral("live.csv");
    request.filter = QStringLiteral("*.csv");
    request.default_suffix = QStringLiteral("csv");
    // An existing log is continued, never replaced.
    request.confirm_overwrite = false;
    const QString chosen = user_seam().save_file(this, request);
    // The same checks run again after the dialog returns, so a quit or a log opened while it was
    // up still wins; an empty choice means the dialog was cancelled.
    if (chosen.isEmpty() || quitting || live_log.is_open()) return;
    const QString name = with_default_suffix(chosen, request.default_suffix);
    // open returns a failure text, or nothing when the log opened.
    if (const auto failure = live_log.open(name)) {
        user_seam().message(this, warning(QStringLiteral("Recording to \"%1\" could not start.\n%2")
                                              .arg(QDir::toNativeSeparators(name), *failure)));
    }
    // The actions and tooltip are refreshed whether or not the open succeeded.
    show_recording_state();
    // Notices raised by the open itself, such as a damaged file being set aside, are taken and
    // shown here.
    if (const auto message = told(name, live_log.take_notices()); message && !quitting) user_seam().message(this, *message);
}

void Form1::stop_recording() {
    if (!live_log.is_open()) return;
    // The name is kept before close, so it can still be named in the failure box.
    const QString name = live_log.path();
    const auto failure = live_log.close();
    show_recording_state();
    if (failure && !quitting) {
        user_seam().message(this, warning(QStringLiteral("The last readings of \"%1\" may not have reached the disk.\n%2")
                                              .arg(QDir::toNativeSeparators(name), *failure)));
    }
}

LiveLogReading Form1::live_log_reading(const LiveFrame& frame) const {
    LiveLogReading reading;
    reading.time = QDateTime::currentDateTime();
    reading.count = frame.count;
    reading.range = frame.range;
    reading.low_batt = frame.low_batt;
    // The alarm is left as NotLocked unless the lock is on, an alarm unit is chosen and the limit
    // is exact; only then does alarm_hit decide between Alarm and Normal.
    if (lock_on != kLockOn || alarm_unit == kAlarmUnitNone || !alarm_limit_exact)
        reading.alarm = AlarmState::NotLocked;
    else
        reading.alarm = alarm_hit == kAlarmHit ? AlarmState::Alarm : AlarmState::Normal;
    return reading;
}

void Form1::log_live_reading(const LiveLogReading& reading) {
    if (!live_log.is_open()) return;
    const QString name = live_log.path();
    const auto failure = live_log.append(live_log_line(reading));
    show_recording_state();
    std::optional<MessageRequest> message = told(name, live_log.take_notices());
    // A failed append replaces any file notices with the stopped box.
    if (failure) message = stopped(name, *failure);
    if (!message) return;
    // Told once the frame handler has finished: the box's own event loop must not run inside it.
    QMetaObject::invokeMethod(
        this, [this, message = *message] {
            // quitting is checked again when the queued box is delivered, not when it was queued.
            if (!quitting) user_seam().message(this, message);
        },
        Qt::QueuedConnection);
}

// Called on each Timer3 tick, so the flushes are spaced out by sync_if_due, not here.
void Form1::sync_live_log() {
    if (!live_log.is_open()) return;
    const QString name = live_log.path();
    const auto failure = live_log.sync_if_due();
    const std::optional<MessageRequest> message =
        failure ? std::optional<MessageRequest>(stopped(name, *failure)) : told(name, live_log.take_notices());
    if (!message) return;
    // The state is refreshed only when something is reported; the box is shown directly, since
    // this runs from a timer and not inside the frame handler.
    show_recording_state();
    user_seam().message(this, *message);
}

void Form1::show_recording_state() {
    const bool on = live_log.is_open();
    // Record and Stop are never enabled together.
    record_action->setEnabled(!on);
    stop_record_action->setEnabled(on);
    QStringList tips;
    if (on) tips << QStringLiteral("Recording to %1: %2 readings").arg(QDir::toNativeSeparators(live_log.path())).arg(live_log.readings());
    if (const QString publishing = publishing_tip(); !publishing.isEmpty()) tips << publishing;
    const QString tip = tips.join(u'\n');
    // Both tooltips are set only when the text changes, and Text40 gets the same tip as Text29.
    if (Text29->toolTip() != tip) {
        Text29->setToolTip(tip);
        Text40->setToolTip(tip);
    }
}

} // namespace tessaro
