// The MQTT publisher: readings, status and meter messages to one broker, never blocking its caller.
#pragma once

#include "publish/mqtt_target.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <vector>
#include <memory>

class QSocketNotifier;
struct mosquitto;

namespace tessaro {

struct MqttClient;

// Readings kept while the broker is away: about 10 minutes at the live poll's 500 ms.
inline constexpr int kDefaultMqttQueue = 1200;
// Keep-alive pings: a broker silent for about twice this long is taken as gone.
inline constexpr std::chrono::seconds kDefaultMqttKeepAlive{30};
inline constexpr std::chrono::seconds kMinMqttKeepAlive{5};

struct MqttSettings {
    MqttTarget target;
    QString password;           // empty: none is sent
    QString cafile;             // mqtts: the CA certificates to trust; empty: the system's
    QString name;               // the meter's name in topics and the client id
    bool ha_discovery = false;
    QString discovery_prefix = kDefaultDiscoveryPrefix;
    QString version;            // the program's, for Home Assistant's device entry
    std::chrono::milliseconds poll_interval{500}; // the live poll's: how soon Home Assistant forgets a value
    int queue_limit = kDefaultMqttQueue;
    std::chrono::seconds keep_alive = kDefaultMqttKeepAlive;
    // A connection that held this long ends a fault: the back-off starts again at 1 s and the next
    // problem is told afresh.
    std::chrono::seconds stable_after{30};
    // A fault that goes on is told once, then counted at this interval.
    std::chrono::seconds repeat_report{600};
};

enum class MqttState {
    Stopped,
    Connecting,   // an attempt runs: name lookup, TCP, TLS, waiting for the broker's answer
    Connected,
    Waiting,      // the attempt failed or the connection was lost; the next one is due later
};

// What went wrong with the broker, each with one text for the operator.
enum class MqttProblem {
    None,
    UnknownHost,   // the name does not resolve
    Unreachable,   // no TCP connection (refused, no route, no answer in time)
    BadLogin,      // the broker refused the user name or password
    NotAuthorized, // the broker refused this client
    Refused,       // another refusal from the broker
    Tls,           // the TLS handshake failed (certificate not trusted, wrong host name, not TLS)
    CaFile,        // the CA file cannot be used
    Lost,          // an established connection broke
    Dropped,       // the broker accepted the connection and closed it at once
    Takeover,      // another client with the same client id keeps taking the connection
};
QString mqtt_problem_text(MqttProblem problem, const MqttTarget& target, const QString& detail);

struct MqttStatus {
    MqttState state = MqttState::Stopped;
    qsizetype queued = 0;     // readings the broker has not acknowledged yet (sent or waiting)
    qsizetype in_flight = 0;  // of those, the ones sent on the current connection
    qint64 published = 0;     // readings the broker acknowledged (QoS 1)
    qint64 dropped = 0;       // oldest readings dropped from a full queue
    MqttProblem problem = MqttProblem::None; // the last one, kept until the next connection
    QString problem_text;
};

// The state in words for tooltips: "Publishing to mqtt://host/tessaro as port3: connected, 12 readings published".
QString mqtt_status_text(const MqttStatus& status, const MqttSettings& settings);

// A QObject around one libmosquitto client, driven by the caller's event loop: socket notifiers
// for reading and writing and a timer for keep-alive pings and the time limit of an attempt.
// Readings go with QoS 1 and stay in a bounded queue until the broker acknowledges them; the
// unacknowledged are sent again, in order, after a reconnect, and the oldest waiting are dropped
// when the queue is full. A lost or refused connection is tried again after 1 s, 2 s, 4 s ... up
// to 30 s; the back-off starts again only after a connection has held (`stable_after`).
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    explicit MqttPublisher(MqttSettings settings, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Starts the first connection attempt. False with the problem when the client cannot be set up
    // (a CA file that cannot be read); nothing runs then.
    bool start();
    // Queues one reading (a JSON object) for PREFIX/NAME/reading.
    void publishReading(const QByteArray& json);
    // What the link knows, published retained on PREFIX/NAME/meter now and after every reconnect.
    void setMeterInfo(const QByteArray& json);
    // Publishes "offline", says goodbye to the broker and lets go, without waiting for anything.
    // Readings not acknowledged by then count as not published (status().queued says how many).
    void stop();

    MqttStatus status() const;
    const MqttSettings& settings() const { return settings_; }
    const MqttTopics& topics() const { return topics_; }

signals:
    void stateChanged(tessaro::MqttState state);
    // Once for each new problem; the same problem again is counted (problemRepeats), not told,
    // until the broker has taken everything kept meanwhile (caughtUp). A Takeover ends publishing.
    void problem(tessaro::MqttProblem problem, const QString& text);
    // The last problem happened `count` more times since it was told or last counted.
    void problemRepeats(tessaro::MqttProblem problem, const QString& text, qint64 count);
    // After a problem: connected again, and the broker acknowledged every reading kept meanwhile.
    void caughtUp();
    // The broker acknowledged readings; total acknowledged so far.
    void readingsAcknowledged(qint64 total);
    // The queue was full and the oldest reading was dropped; total dropped so far.
    void readingsDropped(qint64 total);

private:
    friend struct MqttCallbacks;

    struct Pending {
        QByteArray json;
        int mid = 0; // sent on the current connection, waiting for its PUBACK; 0: not sent yet
    };

    void beginAttempt();
    void attemptDone(const std::shared_ptr<MqttClient>& client);
    void watchSocket();
    void dropSocket();
    void onReadable();
    void onWritable();
    void housekeeping();
    void afterIo(int rc);
    void connectionFailed(MqttProblem problem, const QString& detail);
    void tell(MqttProblem problem, const QString& text);
    void connected();
    void held();
    void takenOver();
    void acknowledged(int mid, int reason);
    void forgetSentMids();
    void checkCaughtUp();
    void flushQueue();
    void publishRetained(const QString& topic, const QByteArray& payload);
    void setState(MqttState state);
    bool configure(mosquitto* mosq);
    std::shared_ptr<MqttClient> newClient();
    QString tlsCause() const;

    MqttSettings settings_;
    MqttTopics topics_;
    QByteArray reading_topic_;
    // The client of the current attempt; its handle is shared with the attempt's thread until that
    // ends, and mosq_ is null meanwhile.
    std::shared_ptr<MqttClient> client_;
    mosquitto* mosq_ = nullptr;
    int socket_ = -1;
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
    QTimer housekeeping_;
    QTimer retry_;
    QTimer stable_;                // a connection that held: the fault is over
    QElapsedTimer attempt_clock_;
    QElapsedTimer connected_clock_;
    std::chrono::seconds backoff_;
    MqttState state_ = MqttState::Stopped;
    int protocol_;                 // MQTT 5 (the broker says why it disconnects), 3.1.1 for older brokers
    bool session_up_ = false;      // the broker accepted the connection
    int refusal_ = 0;              // the broker's refusal code from its answer, 0 for none
    int disconnect_reason_ = 0;    // the reason of a DISCONNECT from the broker (MQTT 5)
    bool attempt_running_ = false;
    bool stopping_ = false;
    int window_ = 0;               // QoS 1 messages of ours the broker takes unacknowledged
    int readings_in_flight_ = 0;
    std::vector<int> retained_mids_; // status, meter and discovery messages awaiting their PUBACK
    std::deque<Pending> queue_;
    QByteArray meter_info_;
    qint64 published_ = 0;
    qint64 acknowledged_told_ = 0;
    qint64 dropped_ = 0;
    int takeovers_ = 0;            // in this fault
    QByteArray session_tag_;       // on our retained messages, to tell another publisher's from ours
    bool foreign_retained_ = false; // another publisher's retained "online" or meter message came
    bool closed_by_broker_ = false; // the last connection ended by the broker closing it
    MqttProblem problem_ = MqttProblem::None; // the last problem, kept until caught up
    QString problem_text_;
    QString setup_error_;          // why the last client could not be set up (the CA file)
    QString told_text_;            // the last problem told; the same again is counted
    qint64 repeats_ = 0;
    QElapsedTimer told_clock_;
};

} // namespace tessaro
