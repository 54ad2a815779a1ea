// The MQTT publisher: libmosquitto on the caller's event loop, with a bounded queue and growing back-off.
#include "mqtt_publisher.h"

#include "mqtt_login.h"

#include "publish/ha_discovery.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>

namespace tessaro {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr seconds kFirstRetry{1};
constexpr seconds kLongestRetry{30};
// Keep-alive pings are due every keep-alive; this tick also ends an attempt the broker never answers.
constexpr milliseconds kHousekeeping{1000};
constexpr seconds kAttemptLimit{15};
// Packets handled per wake-up: readings are small and few; this only bounds one turn of the loop.
constexpr int kPacketsPerTurn = 16;
// QoS 1 messages sent before the first acknowledgement is back. libmosquitto gets no more than
// this (and never more than the broker's receive maximum), so that every reading not yet
// acknowledged is in our queue alone and nothing piles up inside the library.
constexpr int kWindow = 20;
// A connection the broker closes this soon after accepting it was not really held.
constexpr seconds kDroppedAtOnce{1};
// Takeovers in one fault before giving up: another live client uses the same client id, and the
// two would take the connection from each other for ever.
constexpr int kTakeoversToStop = 3;
// The user property that tells our retained messages from those of another program: this
// publisher's random tag rides on them (MQTT 5), invisible to the payload's readers.
const char* const kSessionProperty = "tessaro-session";

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

// One client handle and what libmosquitto says about it. The first connection step runs on its
// own short-lived thread: libmosquitto looks the broker's name up with a blocking getaddrinfo
// inside mosquitto_connect_async, which may take many seconds when the name server is slow or
// gone; on the caller's thread that would stall the serial link. The handle belongs to that
// thread while it runs (nobody else touches it) and comes back with the result; a client whose
// publisher is gone destroys the handle itself. It is the handle's user data, so that the log
// callback on the attempt's thread writes here, never into the publisher.
struct MqttClient {
    mosquitto* mosq = nullptr;
    MqttPublisher* owner = nullptr; // set and read on the publisher's thread only
    QByteArray host;
    int port = 0;
    int keep_alive = 0;
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;
    QByteArray errors; // libmosquitto's error log lines of this client (TLS causes)
    ~MqttClient() {
        if (mosq) mosquitto_destroy(mosq);
    }
};

// libmosquitto's callbacks run inside mosquitto_loop_read/write/misc: they only note what came;
// afterIo acts on it once the library is out.
struct MqttCallbacks {
    static MqttPublisher* owner(void* data) { return static_cast<MqttClient*>(data)->owner; }
    static void onConnect(mosquitto*, void* data, int rc, int, const mosquitto_property* props) {
        MqttPublisher* p = owner(data);
        if (!p) return;
        if (rc != 0) {
            p->refusal_ = rc;
            return;
        }
        p->session_up_ = true;
        uint16_t receive_maximum = kWindow;
        mosquitto_property_read_int16(props, MQTT_PROP_RECEIVE_MAXIMUM, &receive_maximum, false);
        p->window_ = std::clamp<int>(receive_maximum, 1, kWindow);
    }
    static void onDisconnect(mosquitto*, void* data, int rc, const mosquitto_property*) {
        if (MqttPublisher* p = owner(data)) p->disconnect_reason_ = rc;
    }
    static void onPublish(mosquitto*, void* data, int mid, int reason, const mosquitto_property*) {
        if (MqttPublisher* p = owner(data)) p->acknowledged(mid, reason);
    }
    // Our status and meter topics: a retained "online" or meter message of another publisher,
    // found on subscribing, says that someone else published as this meter since our last
    // connection. (A will is untagged: the broker sends the one of a connection it took over
    // after the new owner's "online".)
    static void onMessage(mosquitto*, void* data, const mosquitto_message* m, const mosquitto_property* props) {
        MqttPublisher* p = owner(data);
        if (!p || !m || !m->retain) return;
        const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
        bool foreign = false;
        char* name = nullptr;
        char* value = nullptr;
        for (const mosquitto_property* prop = mosquitto_property_read_string_pair(props, MQTT_PROP_USER_PROPERTY, &name, &value, false);
             prop; prop = mosquitto_property_read_string_pair(prop, MQTT_PROP_USER_PROPERTY, &name, &value, true)) {
            if (name && value && qstrcmp(name, kSessionProperty) == 0 && p->session_tag_ != value) foreign = true;
            std::free(name);
            std::free(value);
            name = value = nullptr;
        }
        if (foreign && payload != kOffline) p->foreign_retained_ = true;
    }
    static void onLog(mosquitto*, void* data, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text) return;
        QByteArray& errors = static_cast<MqttClient*>(data)->errors;
        if (errors.size() < 4096) errors += QByteArray(text) + '\n';
    }
};

QString mqtt_problem_text(MqttProblem problem, const MqttTarget& t, const QString& detail) {
    const QString where = QStringLiteral("%1:%2").arg(t.host).arg(t.port);
    switch (problem) {
    case MqttProblem::None: return {};
    case MqttProblem::UnknownHost:
        return QStringLiteral("unknown broker host \"%1\" (%2)").arg(t.host, detail);
    case MqttProblem::Unreachable:
        return QStringLiteral("cannot reach the broker at %1: %2").arg(where, detail);
    case MqttProblem::BadLogin:
        return t.user.isEmpty() ? QStringLiteral("the broker at %1 wants a user name and password").arg(where)
                                : QStringLiteral("the broker at %1 refused the user name \"%2\" or its password")
                                      .arg(where, t.user);
    case MqttProblem::NotAuthorized:
        // Mosquitto answers a wrong password with this too.
        return t.user.isEmpty()
                   ? QStringLiteral("the broker at %1 refused: not authorised (it may want a user name and password)").arg(where)
                   : QStringLiteral("the broker at %1 refused: not authorised (check the user name \"%2\" and its password)")
                         .arg(where, t.user);
    case MqttProblem::Refused:
        return QStringLiteral("the broker at %1 refused the connection: %2").arg(where, detail);
    case MqttProblem::Tls:
        return QStringLiteral("TLS with the broker at %1 failed: %2").arg(where, detail);
    case MqttProblem::CaFile:
        return QStringLiteral("cannot use the CA certificates %1").arg(detail);
    case MqttProblem::Lost:
        return QStringLiteral("the connection to the broker at %1 was lost").arg(where);
    case MqttProblem::Dropped:
        return QStringLiteral("the broker at %1 accepts the connection and closes it at once").arg(where);
    case MqttProblem::Takeover:
        return QStringLiteral("another client with the client id \"%1\" keeps taking the connection at the broker "
                              "at %2: two monitors use the meter name \"%3\"; give each its own name")
            .arg(detail.section(QLatin1Char('\n'), 0, 0), where, detail.section(QLatin1Char('\n'), 1));
    }
    return {};
}

QString mqtt_status_text(const MqttStatus& st, const MqttSettings& settings) {
    QString state;
    switch (st.state) {
    case MqttState::Stopped: state = QStringLiteral("stopped"); break;
    case MqttState::Connecting: state = QStringLiteral("connecting"); break;
    case MqttState::Connected: state = QStringLiteral("connected"); break;
    case MqttState::Waiting: state = QStringLiteral("reconnecting"); break;
    }
    if (st.state != MqttState::Connected && !st.problem_text.isEmpty()) state += QStringLiteral(" (%1)").arg(st.problem_text);
    QString text = QStringLiteral("Publishing to %1 as %2: %3, %4 readings published")
                       .arg(mqtt_url_text(settings.target), settings.name, state)
                       .arg(st.published);
    if (st.queued > 0) text += QStringLiteral(", %1 queued").arg(st.queued);
    if (st.dropped > 0) text += QStringLiteral(", %1 dropped").arg(st.dropped);
    return text;
}

MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), backoff_(kFirstRetry), protocol_(MQTT_PROTOCOL_V5) {
    topics_ = mqtt_topics(settings_.target.prefix, settings_.name);
    reading_topic_ = topics_.reading.toUtf8();
    housekeeping_.setInterval(kHousekeeping);
    connect(&housekeeping_, &QTimer::timeout, this, &MqttPublisher::housekeeping);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttPublisher::beginAttempt);
    stable_.setSingleShot(true);
    connect(&stable_, &QTimer::timeout, this, &MqttPublisher::held);
    session_tag_ = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

MqttPublisher::~MqttPublisher() {
    // Its owner may be half destroyed already (a window deleting its children): nothing is told.
    blockSignals(true);
    stop();
    dropSocket();
    if (client_) client_->owner = nullptr;
}

bool MqttPublisher::configure(mosquitto* mosq) {
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    // The window below keeps the count; the library never holds readings back on its own.
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_connect_v5_callback_set(mosq, &MqttCallbacks::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq, &MqttCallbacks::onDisconnect);
    mosquitto_publish_v5_callback_set(mosq, &MqttCallbacks::onPublish);
    mosquitto_message_v5_callback_set(mosq, &MqttCallbacks::onMessage);
    mosquitto_log_callback_set(mosq, &MqttCallbacks::onLog);
    const QByteArray status = topics_.status.toUtf8();
    mosquitto_will_set(mosq, status.constData(), static_cast<int>(kOffline.size()), kOffline.constData(), 1, true);
    if (!set_login_and_tls(mosq, settings_)) {
        QFile f(settings_.cafile);
        const QString why = f.open(QIODevice::ReadOnly) ? QStringLiteral("libmosquitto refuses it") : f.errorString();
        setup_error_ = QStringLiteral("\"%1\": cannot read it (%2)").arg(settings_.cafile, why);
        return false;
    }
    return true;
}

bool MqttPublisher::start() {
    if (state_ != MqttState::Stopped || stopping_) return false;
    init_library();
    client_ = newClient();
    if (!client_) {
        problem_ = MqttProblem::CaFile;
        problem_text_ = mqtt_problem_text(problem_, settings_.target, setup_error_);
        tell(problem_, problem_text_);
        return false;
    }
    mosq_ = client_->mosq;
    beginAttempt();
    return true;
}

// A fresh client for every attempt: after a failed TLS handshake or a refusal libmosquitto's
// handle is not always fit for another connect. Its session starts clean: what the broker has
// not acknowledged is in our queue and goes again from there.
std::shared_ptr<MqttClient> MqttPublisher::newClient() {
    const QByteArray id = mqtt_client_id(settings_.name).toUtf8();
    auto client = std::make_shared<MqttClient>();
    client->mosq = mosquitto_new(id.constData(), true, client.get());
    client->owner = this;
    if (client->mosq && configure(client->mosq)) return client;
    return nullptr;
}

void MqttPublisher::beginAttempt() {
    if (stopping_ || attempt_running_) return;
    if (state_ != MqttState::Stopped) {
        dropSocket();
        if (client_) client_->owner = nullptr;
        mosq_ = nullptr;
        client_ = newClient();
        if (client_) mosq_ = client_->mosq;
    }
    if (!client_) return connectionFailed(MqttProblem::CaFile, setup_error_);
    setState(MqttState::Connecting);
    session_up_ = false;
    refusal_ = 0;
    disconnect_reason_ = 0;
    window_ = kWindow;
    client_->host = settings_.target.host.toUtf8();
    client_->port = settings_.target.port;
    client_->keep_alive = static_cast<int>(std::max(settings_.keep_alive, kMinMqttKeepAlive).count());
    client_->errors.clear();
    mosq_ = nullptr;
    attempt_running_ = true;
    std::shared_ptr<MqttClient> client = client_;
    QThread* thread = QThread::create([client] {
        client->rc = mosquitto_connect_async(client->mosq, client->host.constData(), client->port, client->keep_alive);
        client->error = errno;
    });
    connect(thread, &QThread::finished, this, [this, client] { attemptDone(client); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void MqttPublisher::attemptDone(const std::shared_ptr<MqttClient>& client) {
    attempt_running_ = false;
    if (client != client_) return;
    mosq_ = client->mosq;
    if (stopping_) {
        setState(MqttState::Stopped);
        return;
    }
    attempt_clock_.start();
    switch (client->rc) {
    case MOSQ_ERR_SUCCESS:
        watchSocket();
        return;
    case MOSQ_ERR_EAI:
        // libmosquitto leaves getaddrinfo's code in errno.
        return connectionFailed(MqttProblem::UnknownHost, QString::fromLocal8Bit(gai_strerror(client->error)));
    case MOSQ_ERR_ERRNO:
        return connectionFailed(MqttProblem::Unreachable, qt_error_string(client->error));
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return connectionFailed(MqttProblem::Tls, {});
    default:
        return connectionFailed(MqttProblem::Unreachable, QString::fromUtf8(mosquitto_strerror(client->rc)));
    }
}

void MqttPublisher::watchSocket() {
    socket_ = mosquitto_socket(mosq_);
    if (socket_ < 0) return connectionFailed(MqttProblem::Unreachable, QStringLiteral("no socket"));
    read_notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &MqttPublisher::onReadable);
    write_notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
    connect(write_notifier_, &QSocketNotifier::activated, this, &MqttPublisher::onWritable);
    write_notifier_->setEnabled(mosquitto_want_write(mosq_));
    housekeeping_.start();
}

// The notifiers go before libmosquitto closes or reuses the socket; deleted later because this
// may run inside one of their own signals.
void MqttPublisher::dropSocket() {
    for (QSocketNotifier* n : {read_notifier_, write_notifier_}) {
        if (!n) continue;
        n->setEnabled(false);
        n->deleteLater();
    }
    read_notifier_ = write_notifier_ = nullptr;
    socket_ = -1;
    housekeeping_.stop();
    stable_.stop();
    forgetSentMids();
}

void MqttPublisher::onReadable() {
    if (!mosq_ || socket_ < 0) return;
    afterIo(mosquitto_loop_read(mosq_, kPacketsPerTurn));
}

void MqttPublisher::onWritable() {
    if (!mosq_ || socket_ < 0) return;
    int rc = mosquitto_loop_write(mosq_, kPacketsPerTurn);
    // Until the broker has answered, a TLS handshake may be waiting for the socket to take its
    // first bytes; libmosquitto moves the handshake on in its read step.
    if (rc == MOSQ_ERR_SUCCESS && !session_up_ && settings_.target.tls) rc = mosquitto_loop_read(mosq_, 1);
    afterIo(rc);
}

void MqttPublisher::housekeeping() {
    if (!mosq_ || socket_ < 0) return;
    if (!session_up_ && std::chrono::milliseconds(attempt_clock_.elapsed()) >= kAttemptLimit)
        return connectionFailed(MqttProblem::Unreachable, QStringLiteral("no answer within %1 s").arg(kAttemptLimit.count()));
    afterIo(mosquitto_loop_misc(mosq_));
}

// The cause of a failed TLS handshake, from what libmosquitto and OpenSSL logged on the way.
QString MqttPublisher::tlsCause() const {
    const QByteArray log = client_ ? client_->errors : QByteArray();
    const QString trusted_by = settings_.cafile.isEmpty()
                                   ? QStringLiteral("the system's CA certificates")
                                   : QStringLiteral("the CA certificates in \"%1\"").arg(settings_.cafile);
    if (log.contains("host name verification failed"))
        return QStringLiteral("its certificate is not for the host name \"%1\"").arg(settings_.target.host);
    if (log.contains("certificate verify failed"))
        return QStringLiteral("its certificate is not trusted by %1 (or has expired)").arg(trusted_by);
    if (log.contains("wrong version number") || log.contains("packet length too long") || log.contains("unexpected eof")
        || log.contains("record layer failure") || log.contains("http request"))
        return QStringLiteral("it does not speak TLS on this port");
    return QStringLiteral("its certificate is not trusted by %1 or not for \"%2\", or it does not speak TLS on this port")
        .arg(trusted_by, settings_.target.host);
}

void MqttPublisher::afterIo(int rc) {
    if (!mosq_ || socket_ < 0) return;
    if (refusal_ != 0) {
        const int code = refusal_;
        if ((code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == 1) && protocol_ == MQTT_PROTOCOL_V5) {
            // A broker of MQTT 3.1.1 only: talk that from now on, at once.
            protocol_ = MQTT_PROTOCOL_V311;
            dropSocket();
            session_up_ = false;
            refusal_ = 0;
            setState(MqttState::Waiting);
            retry_.start(0);
            return;
        }
        // MQTT 3.1.1 answers 4 and 5, MQTT 5 0x86 and 0x87: bad user name or password, not authorised.
        const MqttProblem problem = code == 4 || code == MQTT_RC_BAD_USERNAME_OR_PASSWORD ? MqttProblem::BadLogin
                                    : code == 5 || code == MQTT_RC_NOT_AUTHORIZED        ? MqttProblem::NotAuthorized
                                                                                         : MqttProblem::Refused;
        return connectionFailed(problem, QString::fromUtf8(code <= 5 ? mosquitto_connack_string(code)
                                                                     : mosquitto_reason_string(code)));
    }
    if (std::exchange(foreign_retained_, false) && std::exchange(closed_by_broker_, false)
        && ++takeovers_ >= kTakeoversToStop)
        return takenOver();
    if (disconnect_reason_ == MQTT_RC_SESSION_TAKEN_OVER) {
        if (++takeovers_ >= kTakeoversToStop) return takenOver();
        return connectionFailed(MqttProblem::Lost, {});
    }
    // libmosquitto closes the socket itself on a keep-alive timeout.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) != socket_) rc = MOSQ_ERR_CONN_LOST;
    if (rc != MOSQ_ERR_SUCCESS) {
        if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) return connectionFailed(MqttProblem::Tls, {});
        // Closed by the broker (not our keep-alive giving up): taken over, if another
        // publisher's retained message is there on the next connection.
        closed_by_broker_ = state_ == MqttState::Connected && rc != MOSQ_ERR_KEEPALIVE;
        if (state_ == MqttState::Connected) {
            const bool at_once = connected_clock_.isValid() && milliseconds(connected_clock_.elapsed()) < kDroppedAtOnce;
            return connectionFailed(at_once ? MqttProblem::Dropped : MqttProblem::Lost, {});
        }
        if (settings_.target.tls && !session_up_ && !client_->errors.isEmpty())
            return connectionFailed(MqttProblem::Tls, {});
        const QString detail = rc == MOSQ_ERR_ERRNO     ? qt_error_string(errno)
                               : rc == MOSQ_ERR_KEEPALIVE ? QStringLiteral("no answer within %1 s").arg(client_->keep_alive)
                                                          : QString::fromUtf8(mosquitto_strerror(rc));
        return connectionFailed(MqttProblem::Unreachable, detail);
    }
    if (session_up_ && state_ != MqttState::Connected) connected();
    flushQueue();
    checkCaughtUp();
    if (published_ != acknowledged_told_) {
        acknowledged_told_ = published_;
        emit readingsAcknowledged(published_);
    }
    if (write_notifier_ && mosq_) write_notifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttPublisher::acknowledged(int mid, int reason) {
    const auto retained = std::find(retained_mids_.begin(), retained_mids_.end(), mid);
    if (retained != retained_mids_.end()) {
        retained_mids_.erase(retained);
        return;
    }
    const auto it = std::find_if(queue_.begin(), queue_.end(), [mid](const Pending& p) { return p.mid == mid; });
    if (it == queue_.end()) return; // dropped from a full queue while on its way
    // A reason of 0x80 and above is a refusal (MQTT 5): the broker will not take this reading again
    // either; it is dropped, not sent for ever.
    --readings_in_flight_;
    if (reason >= 0x80) {
        queue_.erase(it);
        ++dropped_;
        return;
    }
    it->mid = -1; // acknowledged; leaves the queue once everything before it has
    while (!queue_.empty() && queue_.front().mid == -1) {
        queue_.pop_front();
        ++published_;
    }
}

// A new connection starts a clean session: whatever was on its way goes again.
void MqttPublisher::forgetSentMids() {
    for (Pending& p : queue_) {
        if (p.mid == -1) ++published_; // acknowledged behind one that was not
    }
    std::erase_if(queue_, [](const Pending& p) { return p.mid == -1; });
    for (Pending& p : queue_) p.mid = 0;
    readings_in_flight_ = 0;
    retained_mids_.clear();
}

void MqttPublisher::connectionFailed(MqttProblem problem, const QString& detail) {
    QString cause = detail;
    if (problem == MqttProblem::Tls) {
        const QByteArray log = client_ ? client_->errors : QByteArray();
        if (log.contains("Unable to load CA certificates")) {
            problem = MqttProblem::CaFile;
            cause = QStringLiteral("\"%1\": it holds no certificate libmosquitto can load").arg(settings_.cafile);
        } else {
            cause = tlsCause();
        }
    } else if (problem == MqttProblem::CaFile && cause.isEmpty()) {
        cause = QStringLiteral("\"%1\"").arg(settings_.cafile);
    }
    dropSocket();
    session_up_ = false;
    refusal_ = 0;
    disconnect_reason_ = 0;
    const QString text = mqtt_problem_text(problem, settings_.target, cause);
    problem_ = problem;
    problem_text_ = text;
    tell(problem, text);
    if (stopping_) return setState(MqttState::Stopped);
    setState(MqttState::Waiting);
    // A connection that held (stable_ fired) has reset the back-off already; one that did not
    // goes on with the growing delay, so a broker that accepts and drops is not hammered.
    retry_.start(backoff_);
    backoff_ = std::min(backoff_ * 2, kLongestRetry);
}

// A problem is told when it differs from the last one told; the same again is counted and the
// count told at intervals, so a fault that lasts a day writes a few lines, not one per attempt.
void MqttPublisher::tell(MqttProblem problem, const QString& text) {
    if (text != told_text_) {
        told_text_ = text;
        repeats_ = 0;
        told_clock_.start();
        emit this->problem(problem, text);
        return;
    }
    ++repeats_;
    if (std::chrono::milliseconds(told_clock_.elapsed()) >= settings_.repeat_report) {
        emit problemRepeats(problem, text, std::exchange(repeats_, 0));
        told_clock_.start();
    }
}

void MqttPublisher::connected() {
    connected_clock_.start();
    stable_.start(std::max(settings_.stable_after, seconds(1)));
    if (protocol_ == MQTT_PROTOCOL_V5) {
        // Before our own "online": the retained message found is the one before ours.
        for (const QString& topic : {topics_.status, topics_.meter}) {
            const QByteArray t = topic.toUtf8();
            mosquitto_subscribe_v5(mosq_, nullptr, t.constData(), 0, MQTT_SUB_OPT_NO_LOCAL, nullptr);
        }
    }
    // Retained again on every connection: a broker restarted without persistence has forgotten them.
    publishRetained(topics_.status, kOnline);
    if (!meter_info_.isEmpty()) publishRetained(topics_.meter, meter_info_);
    if (settings_.ha_discovery) {
        for (const MqttMessage& m : ha_discovery_messages(settings_.discovery_prefix, settings_.target.prefix,
                                                          settings_.name, settings_.version, settings_.poll_interval))
            publishRetained(m.topic, m.payload);
    }
    setState(MqttState::Connected);
}

// The connection held: the fault, if any, is over.
void MqttPublisher::held() {
    backoff_ = kFirstRetry;
    takeovers_ = 0;
    closed_by_broker_ = false;
    told_text_.clear();
    repeats_ = 0;
}

void MqttPublisher::takenOver() {
    // Trying again would take the connection back from the other client, which would take it
    // back in turn: two meters' readings interleaved on one topic. Stop and say why.
    const QString text = mqtt_problem_text(MqttProblem::Takeover, settings_.target,
                                           mqtt_client_id(settings_.name) + QLatin1Char('\n') + settings_.name);
    dropSocket();
    session_up_ = false;
    disconnect_reason_ = 0;
    stopping_ = true;
    retry_.stop();
    problem_ = MqttProblem::Takeover;
    problem_text_ = text;
    told_text_ = text;
    setState(MqttState::Stopped);
    emit problem(MqttProblem::Takeover, text);
}

// Everything kept during a problem has reached the broker: now "no reading lost" can be said.
void MqttPublisher::checkCaughtUp() {
    if (problem_ == MqttProblem::None || state_ != MqttState::Connected) return;
    if (!queue_.empty() || !retained_mids_.empty()) return;
    problem_ = MqttProblem::None;
    problem_text_.clear();
    // The next problem is told again, even the same one: the operator has heard it is over.
    told_text_.clear();
    repeats_ = 0;
    emit caughtUp();
}

void MqttPublisher::publishRetained(const QString& topic, const QByteArray& payload) {
    if (!mosq_ || !session_up_) return;
    const QByteArray t = topic.toUtf8();
    mosquitto_property* props = nullptr;
    if (protocol_ == MQTT_PROTOCOL_V5)
        mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, kSessionProperty, session_tag_.constData());
    int mid = 0;
    if (mosquitto_publish_v5(mosq_, &mid, t.constData(), static_cast<int>(payload.size()), payload.constData(), 1, true,
                             props)
        == MOSQ_ERR_SUCCESS)
        retained_mids_.push_back(mid);
    mosquitto_property_free_all(&props);
}

void MqttPublisher::publishReading(const QByteArray& json) {
    if (stopping_) return;
    if (static_cast<qsizetype>(queue_.size()) >= std::max(1, settings_.queue_limit)) {
        // The oldest not yet on its way; one on its way only when all are (a tiny queue).
        auto victim = std::find_if(queue_.begin(), queue_.end(), [](const Pending& p) { return p.mid == 0; });
        if (victim == queue_.end()) {
            victim = queue_.begin();
            if (victim->mid > 0) --readings_in_flight_;
        }
        queue_.erase(victim);
        ++dropped_;
        emit readingsDropped(dropped_);
    }
    queue_.push_back({json, 0});
    if (!mosq_ || socket_ < 0) return;
    flushQueue();
    if (write_notifier_) write_notifier_->setEnabled(mosquitto_want_write(mosq_));
}

// Readings go to libmosquitto in order, at most `window_` of our messages unacknowledged at a
// time, and only while it has nothing left to write: a broker that stops reading leaves them in
// the bounded queue here, not in an unbounded one inside the library.
void MqttPublisher::flushQueue() {
    if (!mosq_ || !session_up_) return;
    for (Pending& p : queue_) {
        if (readings_in_flight_ + static_cast<int>(retained_mids_.size()) >= window_ || mosquitto_want_write(mosq_)) return;
        if (p.mid != 0) continue;
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, reading_topic_.constData(), static_cast<int>(p.json.size()),
                              p.json.constData(), 1, false) != MOSQ_ERR_SUCCESS)
            return;
        p.mid = mid;
        ++readings_in_flight_;
    }
}

void MqttPublisher::setMeterInfo(const QByteArray& json) {
    if (json == meter_info_) return;
    meter_info_ = json;
    publishRetained(topics_.meter, meter_info_);
    if (write_notifier_ && mosq_) write_notifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttPublisher::stop() {
    if (stopping_ || state_ == MqttState::Stopped) return;
    stopping_ = true;
    retry_.stop();
    if (mosq_ && session_up_) {
        flushQueue();
        // A clean goodbye: "offline" now, and the broker drops the last will.
        publishRetained(topics_.status, kOffline);
        mosquitto_disconnect(mosq_);
        mosquitto_loop_write(mosq_, kPacketsPerTurn);
    }
    dropSocket();
    session_up_ = false;
    if (!attempt_running_) setState(MqttState::Stopped);
}

MqttStatus MqttPublisher::status() const {
    MqttStatus s;
    s.state = state_;
    s.queued = std::count_if(queue_.begin(), queue_.end(), [](const Pending& p) { return p.mid != -1; });
    s.in_flight = readings_in_flight_;
    s.published = published_;
    s.dropped = dropped_;
    s.problem = problem_;
    s.problem_text = problem_text_;
    return s;
}

void MqttPublisher::setState(MqttState state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

} // namespace tessaro
