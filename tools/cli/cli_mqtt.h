// tessaro-cli monitor --mqtt: the options, the publisher beside the local outputs, its messages and exit status.
#pragma once

#include "cli_common.h"
#include "publish/mqtt_publisher.h"

#include <QCommandLineOption>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCommandLineParser;

namespace tessaro {

struct LiveLogReading;

namespace cli {

struct MqttOptions {
    QCommandLineOption url{QStringLiteral("mqtt"),
                           QStringLiteral("Also publish every reading to the MQTT broker at URL: "
                                          "mqtt://[user@]host[:port][/prefix] or mqtts://... (TLS)."),
                           QStringLiteral("URL")};
    QCommandLineOption name{QStringLiteral("name"),
                            QStringLiteral("The meter's name in topics and the client id (A-Z a-z 0-9 _ -; "
                                           "default: the device's by-id name, else portN)."),
                            QStringLiteral("NAME")};
    QCommandLineOption password_file{QStringLiteral("mqtt-password-file"),
                                     QStringLiteral("The broker password is the first line of FILE "
                                                    "(else TESSARO_MQTT_PASSWORD)."),
                                     QStringLiteral("FILE")};
    QCommandLineOption cafile{QStringLiteral("mqtt-cafile"),
                              QStringLiteral("mqtts: trust the CA certificates in FILE (default: the system's)."),
                              QStringLiteral("FILE")};
    QCommandLineOption ha_discovery{QStringLiteral("ha-discovery"),
                                    QStringLiteral("Announce the meter to Home Assistant (MQTT discovery).")};
    QCommandLineOption ha_prefix{QStringLiteral("ha-prefix"),
                                 QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
                                 QStringLiteral("PREFIX")};
    QCommandLineOption keep_alive{QStringLiteral("mqtt-keepalive"),
                                  QStringLiteral("Seconds between keep-alive pings (5 to 3600, default 30): a broker "
                                                 "silent for twice this long is taken as gone."),
                                  QStringLiteral("SECONDS")};
    QCommandLineOption ha_remove{QStringLiteral("ha-remove"),
                                 QStringLiteral("Remove the meter's entities from Home Assistant (empty retained discovery\n"
                                                "configs under the discovery prefix) and end; no reading is taken.")};
    QCommandLineOption required{QStringLiteral("mqtt-required"),
                                QStringLiteral("Broker trouble is a failure: end at the first one, status 1.")};
    void addTo(QCommandLineParser& parser) const;
};

// What the command line says about publishing, checked before the port is opened.
struct MqttRequest {
    std::optional<MqttSettings> settings; // none without --mqtt; its name is empty for the default
    bool required = false;
    bool ha_remove = false;               // --ha-remove: clear the discovery configs instead of monitoring
};
// nullopt with `error` set for a bad command line (kUsage); a request (maybe without --mqtt) otherwise.
std::optional<MqttRequest> mqtt_request(const QCommandLineParser& parser, const MqttOptions& options,
                                        std::chrono::milliseconds interval, QString& error);

// --ha-remove: the empty retained configs of the meter (its --name, else the port's default name)
// published and acknowledged, the meter's name told on stderr unless quiet; the exit status.
int remove_from_home_assistant(const MqttRequest& request, const PortChoice& choice, bool quiet);

// The publisher of one monitor run and what it tells the operator on stderr.
class MonitorMqtt : public QObject {
public:
    MonitorMqtt(const MqttRequest& request, const PortChoice& choice, const QString& device_path);
    ~MonitorMqtt() override;

    // Starts publishing; false (with the reason told) when the client cannot be set up.
    bool start();
    // Called once when publishing ends the run: the first broker problem with --mqtt-required,
    // or another client taking this meter's client id.
    std::function<void()> on_required_failure;

    void reading(const LiveLogReading& reading);
    void link(const QString& state);
    // Waits briefly for the broker to acknowledge what is on its way, says goodbye, and tells how
    // many readings the broker acknowledged (unless quiet) and which were not; the exit status of publishing.
    int finish(bool quiet = false);

private:
    void publishMeter();
    void fail(const QString& text);

    std::unique_ptr<MqttPublisher> publisher_;
    PortChoice choice_;
    QString device_;
    QString link_ = QStringLiteral("port open");
    bool required_ = false;
    bool failed_ = false;
    QString failure_;
    bool told_problem_ = false;
    std::chrono::steady_clock::time_point told_drops_at_{};
};

} // namespace cli
} // namespace tessaro
