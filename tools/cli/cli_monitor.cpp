// tessaro-cli monitor: live readings as live-log CSV lines or JSON lines, to stdout or a crash-safe file.
#include "cli_commands.h"
#include "cli_common.h"
#include "cli_mqtt.h"
#include "meter_session.h"
#include "monitor_log.h"

#include "link/live_json.h"
#include "link/alarm_rules.h"
#include "link/live_reading.h"
#include "link/live_stats.h"
#include "link/meter_protocol.h"
#include "link/mscomm.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <limits>
#include <functional>
#include <memory>

#include <unistd.h>

namespace tessaro::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Used when --interval is not given; kMinInterval is the lower bound that read passes to
// whole_number, so an interval below 100 ms is refused rather than raised.
constexpr milliseconds kDefaultInterval{500}; // the window's live poll
constexpr milliseconds kMinInterval{100};
// Counted from start(), because port-check replies return before since_answer_ is restarted;
// onSilence gives up once this passes without a good port check.
constexpr seconds kStartWait{10}; // a meter must answer within this at the start

const QString kCommand = QStringLiteral("monitor");

// What the command line asks of a monitor run.
struct MonitorSettings {
    PortChoice port;
    milliseconds interval = kDefaultInterval;
    std::optional<milliseconds> duration;
    // Compared with Monitor::readings after each written reading: with 3, the third reading stops
    // the run.
    std::optional<qint64> samples;        // stop after this many readings
    // run_monitor clears this when FILE is a device, so device output takes the standard output
    // path.
    QString file;                         // the log to append to; empty for standard output
    bool json = false;
    bool lf = false;                      // LF line ends on standard output
    bool quiet = false;
    // Set only together with threshold_text; read refuses exit_on_alarm without it, because
    // Monitor sets an alarm state only when a threshold is present.
    std::optional<int64_t> threshold;     // the alarm limit in 0.01 mA
    QString threshold_text;               // as given, for the alarm message
    bool exit_on_alarm = false;
};

// The options of `tessaro-cli monitor`, and reading them into settings.
struct MonitorOptions {
    PortOptions port;
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("Milliseconds between readings (default 500, at least 100)."),
                                QStringLiteral("MS")};
    QCommandLineOption duration{QStringLiteral("duration"),
                                QStringLiteral("Stop after TIME: seconds (\"90\", \"1.5\") or with units "
                                               "(\"500ms\", \"10s\", \"15m\", \"2h\", \"7d\", \"1h30m\", "
                                               "\"2h30m15s\"), up to ten years."),
                                QStringLiteral("TIME")};
    QCommandLineOption samples{QStringLiteral("samples"), QStringLiteral("Stop after N readings."),
                               QStringLiteral("N")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Append the lines to FILE: a log of the same format is continued, any "
                                             "other file refused (\"-\" is standard output; a device such as "
                                             "/dev/null is written into)."),
                              QStringLiteral("FILE")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("JSON lines instead of CSV.")};
    QCommandLineOption lf{QStringLiteral("lf"),
                          QStringLiteral("LF line ends instead of CR LF on standard output (a file keeps CR LF).")};
    QCommandLineOption threshold{QStringLiteral("threshold"),
                                 QStringLiteral("Fill the alarm column as the window's lock does: a reading at or "
                                                "above VALUE is \"alarm\". VALUE is 0 or more, in A, or ends in mA or "
                                                "A (\"250mA\")."),
                                 QStringLiteral("VALUE")};
    QCommandLineOption exit_on_alarm{QStringLiteral("exit-on-alarm"),
                                     QStringLiteral("End with status 3 at the first reading that is an alarm.")};

    // Must run before parse so the parser knows these options; read is meaningful only after
    // parsing.
    void addTo(QCommandLineParser& parser) const {
        port.addTo(parser);
        for (const auto& o : {interval, duration, samples, output, json, lf, threshold, exit_on_alarm})
            parser.addOption(o);
    }

    // Checks run in a fixed order and stop at the first bad option, so only that option's message
    // is reported; a bad port choice leaves the message port_choice wrote into error.
    std::optional<MonitorSettings> read(const QCommandLineParser& parser, QString& error) const {
        MonitorSettings s;
        const auto choice = port_choice(parser, port, error);
        if (!choice) return std::nullopt;
        s.port = *choice;
        if (parser.isSet(interval)) {
            // whole_number bounds the value to 100..3600000 ms and yields nothing outside that
            // range.
            const auto ms = whole_number(parser.value(interval), kMinInterval.count(), 3'600'000);
            if (!ms) return refuse(error, QStringLiteral("--interval: expected whole milliseconds from 100 to 3600000"));
            s.interval = milliseconds(*ms);
        }
        if (parser.isSet(duration)) {
            s.duration = parse_duration(parser.value(duration));
            if (!s.duration)
                return refuse(error, QStringLiteral("--duration: expected seconds (90, 1.5) or a time with units "
                                                    "(500ms, 10s, 15m, 2h, 7d, 1h30m), from 1ms to ten years, got \"%1\"")
                                         .arg(parser.value(duration)));
        }
        if (parser.isSet(samples)) {
            // Any count from 1 up to the largest qint64 is accepted.
            s.samples = whole_number(parser.value(samples), 1, std::numeric_limits<qint64>::max());
            if (!s.samples) return refuse(error, QStringLiteral("--samples: expected a whole number, at least 1"));
        }
        if (parser.isSet(output)) {
            if (parser.value(output).isEmpty()) return refuse(error, QStringLiteral("-o: the file name is empty"));
            // An output named as standard output leaves file empty, which selects the standard
            // output path.
            if (!names_stdout(parser.value(output))) s.file = parser.value(output);
        }
        s.json = parser.isSet(json);
        s.lf = parser.isSet(lf);
        s.quiet = quiet(parser);
        if (parser.isSet(threshold)) {
            // Trimmed text is kept for the alarm message, so "250mA" is quoted as the user wrote
            // it.
            s.threshold_text = parser.value(threshold).trimmed();
            // A current is never below 0: a negative limit would make every reading an alarm.
            if (s.threshold_text.startsWith(u'-'))
                return refuse(error, QStringLiteral("--threshold: expected a current of 0 or more, got \"%1\"")
                                         .arg(s.threshold_text));
            // The negative check above runs first, so "-1" gets the "0 or more" message instead of
            // the generic one.
            s.threshold = threshold_hundredths(s.threshold_text);
            if (!s.threshold)
                return refuse(error, QStringLiteral("--threshold: expected a current such as 2.5, 2.5A or 250mA, got \"%1\"")
                                         .arg(s.threshold_text));
        }
        s.exit_on_alarm = parser.isSet(exit_on_alarm);
        // Without a threshold no reading is ever marked Alarm, so this flag could never end the
        // run.
        if (s.exit_on_alarm && !s.threshold) return refuse(error, QStringLiteral("--exit-on-alarm needs --threshold"));
        return s;
    }

private:
    // Sets the message and returns the empty result, so each failed check in read is a single
    // return.
    static std::optional<MonitorSettings> refuse(QString& error, const QString& why) {
        error = why;
        return std::nullopt;
    }
    // "2.5", "2.5A", "250mA", "250 mA": in 0.01 mA, rounded up as the window's lock does.
    static std::optional<int64_t> threshold_hundredths(QString text) {
        // The unit defaults to amperes, so a bare number such as "2.5" is read as 2.5 A.
        uint8_t unit = kAlarmUnitA;
        // "mA" must be tested before "A": "250mA" also ends in "A", and testing "A" first would
        // leave "250m" with the ampere unit.
        if (text.endsWith(QLatin1String("mA"))) {
            unit = kAlarmUnitMilliA;
            text.chop(2);
        } else if (text.endsWith(QLatin1String("A"))) {
            text.chop(1);
        }
        return alarm_limit_hundredths(text, unit);
    }
};

// Monitor runs the polling loop: start sends a port check, the first good answer starts the poll
// timer, each tick asks for a live frame, and each reply that carries a reading is written,
// counted and passed to the callbacks. The run ends through end, which keeps the first non-success
// status.
class Monitor : public QObject {
public:
    Monitor(MSComm& port, const MonitorSettings& settings, MonitorLog* log)
        : session_(port, settings.port), settings_(settings), log_(log) {
        connect(&session_, &MeterSession::reply, this, &Monitor::onReply);
        connect(&session_, &MeterSession::timedOut, this, &Monitor::onSilence);
        // Ticks every interval, but poll skips any tick that falls while a request is still
        // outstanding.
        poll_.setInterval(settings.interval);
        connect(&poll_, &QTimer::timeout, this, &Monitor::poll);
    }

    void start() {
        // Starts the clock that onSilence compares with kStartWait before polling begins.
        since_answer_.start();
        session_.requestAfterSettling(kPortCheckAddress);
    }
    // SIGINT, SIGTERM, the end of --duration or --samples: the log is finished and the program ends well.
    void stop() { end(kSuccess, {}); }

    // Read by run_monitor after the event loop returns; kAlarm and kFailure come only from end.
    int status = kSuccess;
    QString reason;
    qint64 readings = 0;
    // Set when a write to standard output finds the reader gone; run_monitor then skips the
    // summary and the "no reading arrived" failure.
    bool reader_gone = false; // standard output's reader closed the pipe

    // "42 readings, Min: 1.2mA, Max: 3.4A, Average: 2.51mA": the window's statistics labels; labels
    // that no reading has set would show a made-up 0mA, so readings without a current say so instead.
    QString summary() const {
        // An empty minimum means no frame so far had a current that stats_ could use, so labels_
        // still hold their initial text.
        if (!stats_.stat_min())
            return QStringLiteral("%1 readings, none with a current (no Min, Max or Average)").arg(readings);
        return QStringLiteral("%1 readings, %2, %3, %4").arg(readings).arg(labels_.min, labels_.max, labels_.avg);
    }
    // Called only after the line has been written or handed to the log, right after readings is
    // counted.
    std::function<void(const LiveLogReading&)> on_reading; // each reading, beside the local output
    std::function<void(const QString&)> on_link;           // the link's state in words

private:
    // Only the first end with a non-success code is recorded: a stop() after an alarm still exits
    // with kAlarm. Stopping the timer prevents further polls while the event loop ends.
    void end(int code, const QString& why) {
        poll_.stop();
        if (status == kSuccess) {
            status = code;
            reason = why;
        }
        QCoreApplication::exit(status);
    }

    // Suppressed by --quiet.
    void note(const char* text) const {
        if (!settings_.quiet) std::fprintf(stderr, "tessaro-cli monitor: %s\n", text);
    }

    void poll() {
        // Sends nothing while a reply is still awaited, so an interval shorter than the meter's
        // reply time skips ticks instead of queuing requests.
        if (!session_.waiting()) session_.request(kLiveAddress);
    }

    void onReply(uint16_t address, const QByteArray& bytes) {
        // A port-check reply never restarts since_answer_, so the start's wait runs from start()
        // and not from the last port check.
        if (address == kPortCheckAddress) {
            // A wrong answer is handled like silence: it is retried until kStartWait passes.
            if (!is_port_check_answer(bytes)) return onSilence(address);
            // Only the first good port check starts polling; a late port-check answer after that
            // changes nothing.
            if (!poll_.isActive()) {
                poll_.start();
                poll();
            }
            return;
        }
        since_answer_.start();
        // silent_ is set by onSilence, so the notice and on_link are sent once per silent period,
        // not for every reply.
        if (silent_) {
            note("the meter answers again");
            if (on_link) on_link(QStringLiteral("meter answers"));
            silent_ = false;
        }
        const LiveFrame frame = decode_live_frame(bytes);
        // A frame without a reading is neither written, counted nor entered into the statistics.
        if (!carries_reading(frame)) return;
        const LiveLogReading r = reading(frame);
        QByteArray line = settings_.json ? live_json_line(r) : live_log_line(r);
        if (log_) {
            // A log that fails never stops the readings: MQTT and the summary go on.
            log_->write(line);
        } else {
            // LF conversion applies only to standard output; a log keeps CR LF.
            if (settings_.lf) line = lf_lines(line);
            switch (write_stdout(line)) {
            case Written::Yes: break;
            // Ends with success before this reading is counted.
            case Written::ReaderGone: reader_gone = true; return stop();
            case Written::Failed:
                // The errno text is taken straight after write_stdout, before another call can
                // change it.
                return end(kFailure, QStringLiteral("cannot write the readings: %1").arg(reason_text(errno)));
            }
        }
        // Counted only after a write that did not fail.
        ++readings;
        if (on_reading) on_reading(r);
        // r.alarm is Alarm only when a threshold is set, so this is checked only with --threshold.
        if (r.alarm == AlarmState::Alarm && settings_.exit_on_alarm)
            return end(kAlarm, QStringLiteral("alarm: %1 at or above the threshold %2")
                                   .arg(live_reading_text(r.count, r.range).trimmed(), settings_.threshold_text));
        if (settings_.samples && readings >= *settings_.samples) stop();
    }

    // The reading as logged, its alarm state and the statistics taken as the window takes them.
    LiveLogReading reading(const LiveFrame& frame) {
        LiveLogReading r;
        // Uses the local time at which the reply arrived, not a time from the meter.
        r.time = QDateTime::currentDateTime();
        r.count = frame.count;
        r.range = frame.range;
        r.low_batt = frame.low_batt;
        // Every frame that carries a reading enters the statistics before the labels are read from
        // them.
        stats_.enter(frame.count, frame.range);
        const FrameLabels labels = stats_.labels(frame.count);
        labels_.max = labels.max.text;
        labels_.min = labels.min.text;
        // When labels give no average, the previous average text is kept.
        if (labels.avg) labels_.avg = labels.avg->text;
        if (settings_.threshold) {
            // A reading without a known scale leaves the state as it was, as on the window's lamp.
            if (const auto scaled = live_scaled(frame.count, frame.range)) alarm_ = alarm_hit(*scaled, *settings_.threshold);
            // Without a threshold, r.alarm keeps its default value.
            r.alarm = alarm_ ? AlarmState::Alarm : AlarmState::Normal;
        }
        return r;
    }

    void onSilence(uint16_t address) {
        // An inactive timer means polling has not started, which happens only before the first
        // good port check.
        if (!poll_.isActive()) {
            // Not one good port check yet: the start waits a little for the meter, then gives up.
            if (milliseconds(since_answer_.elapsed()) >= kStartWait)
                return end(kFailure, QStringLiteral("no meter answers"));
            // Asks again; each silence or wrong answer repeats this until kStartWait has passed.
            session_.request(kPortCheckAddress);
            return;
        }
        // Silence on other addresses during polling is ignored; the run keeps polling and does not
        // end on silence.
        if (!silent_ && address == kLiveAddress) {
            note("no answer from the meter; still asking");
            if (on_link) on_link(QStringLiteral("no answer from the meter"));
            silent_ = true;
        }
    }

    MeterSession session_;
    // Held by reference: the MonitorSettings must outlive the Monitor, as run_monitor's local
    // settings does.
    const MonitorSettings& settings_;
    // Not owned; null means the lines go to standard output.
    MonitorLog* log_;
    QTimer poll_;
    QElapsedTimer since_answer_;
    bool silent_ = false;
    bool alarm_ = false;
    LiveStats stats_;
    // Starts from labels built from empty values; summary reads them only after stats_ has a
    // minimum.
    StatLabels labels_ = view_labels({}, {}, {});
};

} // namespace

// Options are parsed and checked, the output is checked and the port opened, then MQTT, the log or
// header, signals and the deadline are set up before the event loop; afterwards the port is closed
// and MQTT and the log are finished.
int run_monitor(QCoreApplication& app, const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Asks the meter for its reading every interval and writes one line a reading: the live log's CSV "
        "(time, current_a, shown, overload, low_battery, alarm) or, with --json, one JSON object a line. "
        "With -o the lines are appended to FILE, each written through at once and synced at least every "
        "10 s. Ends on SIGINT or SIGTERM, after --duration or --samples, or when the reader of standard "
        "output goes away, with the file complete; then a summary line goes to standard error. A run "
        "without a single reading ends with status 1 (\"no reading arrived\")."));
    const MonitorOptions options;
    options.addTo(parser);
    const MqttOptions mqtt_options;
    mqtt_options.addTo(parser);
    // parse returns a status when the run should end here with it.
    if (const auto status = parse(parser, kCommand, args)) return *status;
    QString error;
    auto settings = options.read(parser, error);
    if (!settings) {
        complain(kCommand, error);
        return kUsage;
    }
    // The output is checked before the port is opened, so a refused FILE never contacts the meter.
    if (!settings->file.isEmpty()) {
        std::optional<QString> why = output_refusal(settings->file, OutputUse::Append);
        // A device (/dev/null beside --mqtt) takes the lines as standard output would.
        if (!why && names_device(settings->file)) {
            why = send_stdout_to(settings->file);
            // Once stdout goes to the device, the file is cleared so the header and lines take the
            // standard output path.
            if (!why) settings->file.clear();
        }
        if (why) {
            complain(kCommand, QStringLiteral("cannot open %1: %2").arg(settings->file, *why));
            return kFailure;
        }
    }

    QString mqtt_error;
    const auto mqtt_wanted = mqtt_request(parser, mqtt_options, settings->interval, mqtt_error);
    if (!mqtt_wanted) {
        complain(kCommand, mqtt_error);
        return kUsage;
    }
    // Returns the removal's status without opening the port here or starting the monitor.
    if (mqtt_wanted->ha_remove) return remove_from_home_assistant(*mqtt_wanted, settings->port, settings->quiet);

    MSComm port;
    if (const auto why = open_port(port, settings->port)) {
        complain(kCommand, *why);
        return kFailure;
    }
    std::unique_ptr<MonitorMqtt> mqtt;
    // Created after the port opens because it needs the device path.
    if (mqtt_wanted->settings) mqtt = std::make_unique<MonitorMqtt>(*mqtt_wanted, settings->port, port.devicePath());
    std::unique_ptr<MonitorLog> log;
    if (!settings->file.isEmpty()) {
        // Opened before the monitor starts, so a log that cannot be opened ends the run before any
        // request.
        log = std::make_unique<MonitorLog>(settings->file, settings->json, settings->quiet);
        if (const auto why = log->open()) {
            complain(kCommand, QStringLiteral("cannot open %1: %2").arg(settings->file, *why));
            return kFailure;
        }
    } else if (!settings->json) {
        const QByteArray header = settings->lf ? lf_lines(live_log_header()) : live_log_header();
        switch (write_stdout(header)) {
        case Written::Yes: break;
        // A reader gone before the header ends with success without asking the meter.
        case Written::ReaderGone: return kSuccess;
        case Written::Failed:
            complain(kCommand, QStringLiteral("cannot write the readings: %1").arg(reason_text(errno)));
            return kFailure;
        }
    }

    // The monitor keeps references to settings and the log; both live in this function until it
    // returns.
    Monitor monitor(port, *settings, log.get());
    catch_quit_signals(app, [&] { monitor.stop(); });
    // With a log, SIGHUP opens it again (logrotate's postrotate) instead of ending the run.
    if (log) catch_reopen_signal(app, [&] { log->reopen(); });
    if (mqtt) {
        monitor.on_reading = [&](const LiveLogReading& r) { mqtt->reading(r); };
        monitor.on_link = [&](const QString& state) { mqtt->link(state); };
        // A required MQTT failure ends the run through stop, so the log is still finished.
        mqtt->on_required_failure = [&] { monitor.stop(); };
        if (!mqtt->start()) return mqtt->finish();
    }
    std::unique_ptr<Deadline> deadline;
    // The deadline runs from here, before monitor.start, so the start's wait for the meter counts
    // towards --duration.
    if (settings->duration) deadline = std::make_unique<Deadline>(*settings->duration, [&] { monitor.stop(); });
    monitor.start();
    app.exec();
    port.setPortOpen(false);
    // MQTT is finished before the log; both results are kept for the return below.
    const int published = mqtt ? mqtt->finish(settings->quiet) : kSuccess;
    const int logged = log ? log->finish() : kSuccess;
    // A run that ends without a single reading (a meter that never answered within --duration, a
    // signal before the first answer) has nothing to sum up and produced nothing: a failure.
    if (monitor.readings == 0 && monitor.status == kSuccess && !monitor.reader_gone) {
        monitor.status = kFailure;
        monitor.reason = settings->file.isEmpty()
                             ? QStringLiteral("no reading arrived")
                             : QStringLiteral("no reading arrived; %1 holds none of this run").arg(settings->file);
    }
    // No summary of nothing, nor after the reader has gone.
    if (!settings->quiet && !monitor.reader_gone && monitor.readings > 0) {
        std::fprintf(stderr, "tessaro-cli monitor: %s\n", qPrintable(monitor.summary()));
        std::fflush(stderr);
    }
    // A failure is reported even with --quiet; an alarm message is reported only without it.
    if (monitor.status == kFailure) complain(kCommand, monitor.reason);
    else if (monitor.status == kAlarm && !settings->quiet) complain(kCommand, monitor.reason);
    // The monitor's own status comes first, then the log's finish result, then MQTT's.
    if (monitor.status != kSuccess) return monitor.status;
    return logged != kSuccess ? logged : published;
}

} // namespace tessaro::cli
