// A short job for the command line: connect, publish a few retained messages, wait for the broker's acknowledgement, leave.
#pragma once

#include "publish/ha_discovery.h"
#include "publish/mqtt_publisher.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tessaro {

// Publishes the messages (QoS 1) with the settings' login and TLS under a client id of its own (a
// running monitor of the same meter keeps its connection), and returns once the broker has
// acknowledged every one. Blocks, up to `limit` in all: for the command line only. nullopt on
// success, else the reason in the publisher's words.
std::optional<QString> publish_once(const MqttSettings& settings, const QList<MqttMessage>& messages,
                                    std::chrono::milliseconds limit);

} // namespace tessaro
