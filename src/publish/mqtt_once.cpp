// One blocking round trip with the broker for command-line jobs.
#include "mqtt_once.h"

#include "mqtt_login.h"

#include <QElapsedTimer>

#include <cerrno>
#include <set>

#include <mosquitto.h>
#include <netdb.h>

namespace tessaro {

namespace {

constexpr int kKeepAliveSeconds = 30;
// Each loop step waits at most 100 ms, so the time limit is checked about ten times a second.
constexpr int kStepMs = 100;

// Written by the callbacks through the client's user data and read by the loops: answered once a
// CONNACK came, refusal holds its code (0 means accepted), and unacknowledged holds the mids still
// awaiting a PUBACK.
struct Progress {
    bool answered = false;
    int refusal = 0;
    std::set<int> unacknowledged;
};

void on_connect(mosquitto*, void* data, int rc) {
    auto* p = static_cast<Progress*>(data);
    p->answered = true;
    p->refusal = rc;
}

// A mid that was never recorded is simply not found and changes nothing.
void on_publish(mosquitto*, void* data, int mid) { static_cast<Progress*>(data)->unacknowledged.erase(mid); }

// Frees the client however the job ends. The library stays set up: a publisher may share it.
struct Client {
    mosquitto* mosq = nullptr;
    ~Client() {
        if (mosq) mosquitto_destroy(mosq);
    }
};

} // namespace

std::optional<QString> publish_once(const MqttSettings& s, const QList<MqttMessage>& messages,
                                    std::chrono::milliseconds limit) {
    const MqttTarget& t = s.target;
    auto fail = [&t](MqttProblem problem, const QString& detail) {
        return std::optional<QString>(mqtt_problem_text(problem, t, detail));
    };
    mosquitto_lib_init();
    Progress progress;
    Client client;
    // No id of the meter's own: the broker would push a running monitor of it off.
    client.mosq = mosquitto_new(nullptr, true, &progress);
    if (!client.mosq) return QStringLiteral("cannot set up an MQTT client");
    mosquitto *const mosq = client.mosq;
    // MQTT 3.1.1, so the refusal codes tested below are the 3.1.1 ones.
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq, on_connect);
    mosquitto_publish_callback_set(mosq, on_publish);
    // Checked before connecting, so a CA file libmosquitto refuses fails at once without any
    // network traffic.
    if (!set_login_and_tls(mosq, s)) return fail(MqttProblem::CaFile, s.cafile);
    const QByteArray host = t.host.toUtf8();
    const int rc = mosquitto_connect(mosq, host.constData(), t.port, kKeepAliveSeconds);
    // errno is read straight after mosquitto_connect, before another call can change it.
    if (rc == MOSQ_ERR_EAI) return fail(MqttProblem::UnknownHost, QString::fromLocal8Bit(gai_strerror(errno)));
    if (rc == MOSQ_ERR_ERRNO) return fail(MqttProblem::Unreachable, qt_error_string(errno));
    if (rc == MOSQ_ERR_TLS) return fail(MqttProblem::Tls, {});
    if (rc != MOSQ_ERR_SUCCESS) return fail(MqttProblem::Unreachable, QString::fromUtf8(mosquitto_strerror(rc)));

    QElapsedTimer clock;
    clock.start();
    // One step: fail once the job has run past limit, counted from just after connecting;
    // otherwise run the library for up to kStepMs. A loop error is ignored once a refusal is
    // noted, so the refusal is reported rather than the closed connection.
    auto step = [&]() -> std::optional<QString> {
        if (clock.elapsed() >= limit.count())
            return fail(MqttProblem::Unreachable, QStringLiteral("no answer within %1 s").arg(limit.count() / 1000.0));
        const int r = mosquitto_loop(mosq, kStepMs, 1);
        if (r == MOSQ_ERR_TLS || r == MOSQ_ERR_TLS_HANDSHAKE) return fail(MqttProblem::Tls, {});
        // Lost when the broker had already answered, Unreachable when it never did.
        if (r != MOSQ_ERR_SUCCESS && progress.refusal == 0)
            return fail(progress.answered ? MqttProblem::Lost : MqttProblem::Unreachable,
                        QString::fromUtf8(mosquitto_strerror(r)));
        return std::nullopt;
    };
    // First phase: loop until the CONNACK has come.
    while (!progress.answered) {
        if (auto why = step()) return why;
    }
    if (progress.refusal != 0) {
        // MQTT 3.1.1 answers: 4 bad user name or password, 5 not authorised.
        const MqttProblem problem = progress.refusal == 4   ? MqttProblem::BadLogin
                                    : progress.refusal == 5 ? MqttProblem::NotAuthorized
                                                            : MqttProblem::Refused;
        return fail(problem, QString::fromUtf8(mosquitto_connack_string(progress.refusal)));
    }
    // QoS 1 publishes; each mid is recorded for the wait below. An empty payload goes as null,
    // which is the empty retained message that clears a topic.
    for (const MqttMessage& m : messages) {
        const QByteArray topic = m.topic.toUtf8();
        int mid = 0;
        const int r = mosquitto_publish(mosq, &mid, topic.constData(), static_cast<int>(m.payload.size()),
                                        m.payload.isEmpty() ? nullptr : m.payload.constData(), 1, m.retain);
        if (r != MOSQ_ERR_SUCCESS) return fail(MqttProblem::Lost, QString::fromUtf8(mosquitto_strerror(r)));
        progress.unacknowledged.insert(mid);
    }
    // Second phase: loop until every PUBACK has erased its mid, under the same overall limit.
    while (!progress.unacknowledged.empty()) {
        if (auto why = step()) return why;
    }
    // One more loop step to send the DISCONNECT; its result is not checked, and the job counts as
    // done.
    mosquitto_disconnect(mosq);
    mosquitto_loop(mosq, kStepMs, 1);
    return std::nullopt;
}

} // namespace tessaro
