// Home Assistant's MQTT discovery: the retained config messages that make a meter appear as one device, and those that remove it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace tessaro {

struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retain = false;
};

// The current sensor (A, device class current, state class measurement) and the low-battery and
// alarm binary sensors of the meter `name`, all reading PREFIX/NAME/reading and tied to one device.
// Topics under discovery_prefix ("homeassistant/sensor/tessaro_NAME/current/config"); retained.
// Each entity names its entity id ("sensor.tessaro_name_current", lower case, runs of other
// characters as one '_'), the program in an origin block, forgets its value when no reading came
// for a few poll periods (ha_expire_after), and is available only while both the publisher is
// online (PREFIX/NAME/status) and the meter's link is up (link_up in PREFIX/NAME/meter).
QList<MqttMessage> ha_discovery_messages(const QString& discovery_prefix, const QString& topic_prefix,
                                         const QString& name, const QString& version,
                                         std::chrono::milliseconds poll_interval);

// Empty retained messages on the topics of every config of meter `name`: Home Assistant removes
// its entities and the broker forgets the configs.
QList<MqttMessage> ha_removal_messages(const QString& discovery_prefix, const QString& name);

// How long Home Assistant keeps a reading's value: five poll periods, at least 5 s, in whole seconds.
std::chrono::seconds ha_expire_after(std::chrono::milliseconds poll_interval);

// The entity id Home Assistant gives a meter's entity: "sensor.tessaro_hall_2_current" for
// ("sensor", "Hall-2", "current").
QString ha_entity_id(const QString& component, const QString& name, const QString& key);

} // namespace tessaro
