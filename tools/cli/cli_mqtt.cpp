// tessaro-cli monitor --mqtt: options, the meter's name, the publisher's messages and the exit status.
#include "cli_mqtt.h"

#include "link/live_json.h"
#include "link/live_log.h"
#include "platform/serial_device_map.h"
#include "publish/mqtt_once.h"
#include "publish/publish_settings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>

namespace tessaro::cli {

namespace {

using std::chrono::milliseconds;

const QString kCommand = QStringLiteral("monitor");
const QByteArray kPasswordVariable = QByteArrayLiteral("TESSARO_MQTT_PASSWORD");
// The queue holds this much of the broker's absence.
constexpr milliseconds kQueueSpan{10 * 60 * 1000};
// Dropped readings are counted on stderr at most this often.
constexpr std::chrono::seconds kDropReport{60};
// At the end, the broker's acknowledgements of readings on their way are awaited this long at most.
constexpr milliseconds kFinishGrace{3000};
// The link state of a meter that answers: the one that makes Home Assistant's entities available.
const QString kMeterAnswers = QStringLiteral("meter answers");
// --ha-remove gives the broker this long to take the empty configs.
constexpr milliseconds kRemoveLimit{30000};
// A password file longer than this is not a password file.
constexpr qint64 kMaxPasswordFile = 4096;

// Every message from the publisher goes to stderr through complain, with "MQTT: " put before the
// text.
void say(const QString& text) { complain(kCommand, QStringLiteral("MQTT: ") + text); }

// Returns the file's first line as the password, which may be empty. On any refusal it sets error
// and returns nullopt.
std::optional<QString> read_password(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("--mqtt-password-file: cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // As ssh does for a private key: a secret others may read (or change) is used, with a warning.
    struct stat st {};
    // st_mode & 077 picks the group and other bits, so a file at 0640 is warned about and still
    // used, while 0600 passes quietly. If fstat fails, the check is skipped.
    if (::fstat(f.handle(), &st) == 0 && (st.st_mode & 077) != 0) {
        complain(kCommand, QStringLiteral("warning: the password file %1 is open to other users (permissions %2); "
                                          "make it its owner's only: chmod 600 %1")
                               .arg(path, QStringLiteral("%1").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'))));
    }
    // Reading one byte past the limit is enough to tell a file of exactly 4096 bytes, which is
    // accepted, from a longer one, which is refused. The whole file is never read.
    const QByteArray bytes = f.read(kMaxPasswordFile + 1);
    if (bytes.size() > kMaxPasswordFile) {
        error = QStringLiteral("--mqtt-password-file: %1 is too long for a password file").arg(path);
        return std::nullopt;
    }
    // The first line, without its line end.
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    // A CRLF line end would otherwise leave a trailing \r inside the password.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

void MqttOptions::addTo(QCommandLineParser& parser) const {
    for (const auto& o : {url, name, password_file, cafile, ha_discovery, ha_prefix, keep_alive, ha_remove, required})
        parser.addOption(o);
}

// Without --mqtt this returns a request whose settings are nullopt. With --mqtt, each check that
// fails returns at once, so the first one in this order is the error reported.
std::optional<MqttRequest> mqtt_request(const QCommandLineParser& parser, const MqttOptions& o, milliseconds interval,
                                        QString& error) {
    MqttRequest request;
    if (!parser.isSet(o.url)) {
        // Each option that only works with publishing is a usage error without --mqtt. It is named
        // by its first name, for example "--ha-discovery needs --mqtt".
        for (const auto* only :
             {&o.name, &o.password_file, &o.cafile, &o.ha_discovery, &o.ha_prefix, &o.keep_alive, &o.ha_remove, &o.required}) {
            if (parser.isSet(*only)) {
                error = QStringLiteral("--%1 needs --mqtt").arg(only->names().constFirst());
                return std::nullopt;
            }
        }
        return request;
    }
    MqttSettings s;
    // parse_mqtt_url writes its reason into error, and that reason is then prefixed with "--mqtt:
    // ".
    const auto target = parse_mqtt_url(parser.value(o.url), error);
    if (!target) {
        error = QStringLiteral("--mqtt: ") + error;
        return std::nullopt;
    }
    s.target = *target;
    if (parser.isSet(o.name)) {
        s.name = parser.value(o.name);
        if (!valid_meter_name(s.name)) {
            error = QStringLiteral("--name: 1 to 64 of the letters A-Z a-z, digits, _ and -");
            return std::nullopt;
        }
    }
    if (parser.isSet(o.password_file)) {
        const auto password = read_password(parser.value(o.password_file), error);
        if (!password) return std::nullopt;
        s.password = *password;
    } else if (qEnvironmentVariableIsSet(kPasswordVariable.constData())) {
        s.password = qEnvironmentVariable(kPasswordVariable.constData());
    }
    // An empty password, whether from an empty file or an empty variable, needs no user name and
    // passes this check.
    if (!s.password.isEmpty() && s.target.user.isEmpty()) {
        error = QStringLiteral("--mqtt: a password needs a user name in the URL (mqtt://user@host)");
        return std::nullopt;
    }
    if (parser.isSet(o.cafile)) {
        if (!s.target.tls) {
            error = QStringLiteral("--mqtt-cafile is for mqtts:// URLs");
            return std::nullopt;
        }
        s.cafile = parser.value(o.cafile);
        // The CA file is checked for readability here, before the port is opened, so a wrong path
        // fails as a usage error.
        if (!QFileInfo(s.cafile).isReadable()) {
            error = QStringLiteral("--mqtt-cafile: cannot read %1").arg(s.cafile);
            return std::nullopt;
        }
    }
    s.ha_discovery = parser.isSet(o.ha_discovery);
    if (parser.isSet(o.ha_prefix)) {
        const auto prefix = normalise_topic_prefix(parser.value(o.ha_prefix), error);
        if (!prefix) {
            error = QStringLiteral("--ha-prefix: ") + error;
            return std::nullopt;
        }
        s.discovery_prefix = *prefix;
    }
    if (parser.isSet(o.keep_alive)) {
        bool ok = false;
        const int seconds = parser.value(o.keep_alive).toInt(&ok);
        // A non-number such as "30s" fails toInt and gets the same message as a value outside the
        // range.
        if (!ok || seconds < kMinMqttKeepAlive.count() || seconds > 3600) {
            error = QStringLiteral("--mqtt-keepalive: expected whole seconds from 5 to 3600");
            return std::nullopt;
        }
        s.keep_alive = std::chrono::seconds(seconds);
    }
    s.version = QStringLiteral(TESSARO_VERSION);
    s.poll_interval = interval;
    // The queue holds ten minutes of readings. At a 1000 ms interval that is 600000 / 1000 = 600
    // readings; any interval longer than ten minutes gives 0, which is raised to 1.
    s.queue_limit = static_cast<int>(std::max<milliseconds::rep>(1, kQueueSpan / interval));
    request.settings = s;
    request.required = parser.isSet(o.required);
    request.ha_remove = parser.isSet(o.ha_remove);
    // This check is made only once both flags have been read, after all the settings are checked.
    if (request.ha_remove && s.ha_discovery) {
        error = QStringLiteral("--ha-remove and --ha-discovery contradict each other");
        return std::nullopt;
    }
    return request;
}

// The meter's name comes from --name, or else from the same default the monitor would use, so the
// configs removed are the ones the monitor announced.
int remove_from_home_assistant(const MqttRequest& request, const PortChoice& choice, bool quiet) {
    const MqttSettings& s = *request.settings;
    QString name = s.name;
    if (name.isEmpty()) {
        // The port is not opened: a monitor may hold it. Its name is found as the monitor finds it.
        const QString device = choice.number > 0 ? resolve_serial_port(choice.number) : choice.device;
        name = default_meter_name(choice.number, device);
    }
    // publish_once returns a reason only on failure, after waiting at most kRemoveLimit for the
    // broker.
    if (const auto why = publish_once(s, ha_removal_messages(s.discovery_prefix, name), kRemoveLimit)) {
        say(*why);
        return kFailure;
    }
    if (!quiet)
        complain(kCommand, QStringLiteral("removed the Home Assistant entities of \"%1\" (%2/.../tessaro_%1/...)")
                               .arg(name, s.discovery_prefix));
    return kSuccess;
}

MonitorMqtt::MonitorMqtt(const MqttRequest& request, const PortChoice& choice, const QString& device_path)
    : choice_(choice), device_(device_path), required_(request.required) {
    MqttSettings s = *request.settings;
    // The default name is taken from device_path, the device this run actually opened.
    if (s.name.isEmpty()) s.name = default_meter_name(choice.number, device_path);
    publisher_ = std::make_unique<MqttPublisher>(s);

    // Setting told_problem_ lets caughtUp announce the recovery later.
    connect(publisher_.get(), &MqttPublisher::problem, this, [this](MqttProblem problem, const QString& text) {
        told_problem_ = true;
        if (problem == MqttProblem::Takeover) {
            // Publishing has stopped for good: the run ends, with a failure status.
            required_ = true;
            return fail(QStringLiteral("MQTT: stopped: ") + text);
        }
        // With --mqtt-required the first problem ends the run. Otherwise it is reported and
        // readings keep queuing.
        if (required_) return fail(QStringLiteral("MQTT: ") + text);
        say(QStringLiteral("%1; readings are kept (up to %2) and sent once it is back")
                .arg(text)
                .arg(publisher_->settings().queue_limit));
    });
    connect(publisher_.get(), &MqttPublisher::problemRepeats, this,
            [this](MqttProblem, const QString& text, qint64 count) {
                // Under --mqtt-required the run is already ending, so repeats are not reported.
                if (required_) return;
                const MqttStatus st = publisher_->status();
                say(QStringLiteral("still so (%1 more times since): %2; %3 readings kept")
                        .arg(count)
                        .arg(text)
                        .arg(st.queued));
            });
    // Said only once the broker has acknowledged every reading kept meanwhile.
    connect(publisher_.get(), &MqttPublisher::caughtUp, this, [this] {
        // Recovery is reported only after a problem was reported, so an ordinary catch-up stays
        // silent.
        if (!told_problem_) return;
        told_problem_ = false;
        const MqttStatus st = publisher_->status();
        say(st.dropped > 0 ? QStringLiteral("publishing again; %1 readings were dropped so far").arg(st.dropped)
                           : QStringLiteral("publishing again, no reading lost"));
    });
    connect(publisher_.get(), &MqttPublisher::readingsDropped, this, [this](qint64 total) {
        const auto now = std::chrono::steady_clock::now();
        // The first drop, where total is 1, is always reported. After that, reports come at most
        // once per kDropReport, however many readings are dropped in between.
        if (total > 1 && now - told_drops_at_ < kDropReport) return;
        told_drops_at_ = now;
        say(QStringLiteral("the queue is full (%1 readings); %2 of the oldest dropped so far")
                .arg(publisher_->settings().queue_limit)
                .arg(total));
        // Under --mqtt-required, a single dropped reading is enough to fail the run.
        if (required_) fail(QStringLiteral("MQTT: readings were dropped"));
    });
}

// The first failure's text is kept, and on_required_failure is called at most once through here.
void MonitorMqtt::fail(const QString& text) {
    if (failed_) return;
    failed_ = true;
    failure_ = text;
    if (on_required_failure) on_required_failure();
}

MonitorMqtt::~MonitorMqtt() = default;

bool MonitorMqtt::start() {
    publishMeter();
    if (publisher_->start()) return true;
    // On a start failure, failed_ is set without calling on_required_failure; the caller learns of
    // it from the false return.
    failed_ = true;
    failure_ = QStringLiteral("MQTT: ") + publisher_->status().problem_text;
    return false;
}

void MonitorMqtt::reading(const LiveLogReading& r) {
    // A reading is the proof that the meter answers, also before it ever fell silent.
    if (link_ != kMeterAnswers) link(kMeterAnswers);
    publisher_->publishReading(live_json_line(r).chopped(1));
}

void MonitorMqtt::link(const QString& state) {
    // Repeating the same state publishes nothing, so only real changes reach the broker.
    if (state == link_) return;
    link_ = state;
    publishMeter();
}

void MonitorMqtt::publishMeter() {
    // The port is null when the device was given by path. link_up is true only in the "meter
    // answers" state.
    const QJsonObject meter{
        {"name", publisher_->settings().name},
        {"port", choice_.number > 0 ? QJsonValue(choice_.number) : QJsonValue()},
        {"device", device_},
        {"stable_device", stable_device_path(device_)},
        {"link", link_},
        {"link_up", link_ == kMeterAnswers},
        {"program", QStringLiteral("tessaro-cli monitor")},
        {"version", publisher_->settings().version},
    };
    publisher_->setMeterInfo(QJsonDocument(meter).toJson(QJsonDocument::Compact));
}

int MonitorMqtt::finish(bool quiet) {
    // The retained meter message outlives the monitor: it must not name a live link.
    link(QStringLiteral("ended"));
    // The wait happens only while connected with readings in flight, since no acknowledgement can
    // arrive otherwise.
    if (publisher_->status().state == MqttState::Connected && publisher_->status().queued > 0) {
        QEventLoop wait;
        // The loop quits as soon as the queue empties or the connection changes state. The
        // single-shot timer caps the wait at kFinishGrace.
        const auto settled = [&] {
            const MqttStatus st = publisher_->status();
            if (st.state != MqttState::Connected || st.queued == 0) wait.quit();
        };
        connect(publisher_.get(), &MqttPublisher::readingsAcknowledged, &wait, settled);
        connect(publisher_.get(), &MqttPublisher::stateChanged, &wait, settled);
        QTimer::singleShot(kFinishGrace, &wait, &QEventLoop::quit);
        wait.exec();
    }
    publisher_->stop();
    // The status is read after stop, so the counts below are final.
    const MqttStatus st = publisher_->status();
    const QString where = mqtt_url_text(publisher_->settings().target);
    QStringList missing;
    if (st.dropped > 0) missing << QStringLiteral("%1 dropped from the full queue").arg(st.dropped);
    if (st.queued > 0) missing << QStringLiteral("%1 never acknowledged").arg(st.queued);
    // Losses are reported even when quiet. A clean result is reported only when not quiet.
    if (!missing.isEmpty())
        say(QStringLiteral("%1 readings acknowledged by %2; %3").arg(st.published).arg(where, missing.join(QStringLiteral(", "))));
    else if (!quiet)
        say(QStringLiteral("%1 readings acknowledged by %2, none lost").arg(st.published).arg(where));
    // A failure stored by fail or start decides the status ahead of the counts.
    if (failed_) {
        complain(kCommand, failure_);
        return kFailure;
    }
    // Without --mqtt-required, lost readings still exit with success. With it, for example dropped
    // 0 and queued 2 gives kFailure.
    return required_ && (st.dropped > 0 || st.queued > 0) ? kFailure : kSuccess;
}

} // namespace tessaro::cli
