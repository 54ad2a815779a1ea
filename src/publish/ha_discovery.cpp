// Home Assistant discovery config messages of one meter.
#include "ha_discovery.h"

#include "publish/mqtt_target.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tessaro {

namespace {

// One entity of the meter's device; every field is a static literal, wrapped in QLatin1String when
// the config is built.
struct Entity {
    const char* component; // sensor or binary_sensor
    const char* key;       // the last part of the unique id and of the topic
    const char* title;
    const char* device_class;
    const char* value_template;
};

// A null current_a (overload) renders "None", which Home Assistant takes as "unknown".
constexpr Entity kEntities[] = {
    {"sensor", "current", "Current", "current", "{{ value_json.current_a }}"},
    {"binary_sensor", "low_battery", "Low battery", "battery", "{{ 'ON' if value_json.low_battery else 'OFF' }}"},
    {"binary_sensor", "alarm", "Alarm", "problem", "{{ 'ON' if value_json.alarm == 'alarm' else 'OFF' }}"},
};

// The floor of ha_expire_after, so that very short poll intervals still get at least this.
constexpr std::chrono::seconds kShortestExpiry{5};
constexpr int kExpiryPeriods = 5;

// The shared device id, for example "tessaro_Hall-2": the name goes in unchanged here, unlike in
// entity_slug.
QString device_id(const QString& name) { return QStringLiteral("tessaro_") + name; }

// For example "homeassistant/sensor/tessaro_Hall-2/current/config"; the same topic carries the
// config and, later, its removal.
QString config_topic(const QString& discovery_prefix, const Entity& e, const QString& name) {
    return discovery_prefix + u'/' + QLatin1String(e.component) + u'/' + device_id(name) + u'/' + QLatin1String(e.key)
           + QStringLiteral("/config");
}

// Home Assistant's entity ids: a-z 0-9 and single '_' between words.
QString entity_slug(const QString& text) {
    QString slug;
    // Lower-cased first; each run of other characters becomes one '_', a leading run adds nothing
    // and a trailing one is chopped below, so "tessaro Hall-2 current" becomes
    // "tessaro_hall_2_current".
    for (const QChar c : text.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug += c;
        else if (!slug.isEmpty() && !slug.endsWith(u'_'))
            slug += u'_';
    }
    while (slug.endsWith(u'_')) slug.chop(1);
    return slug;
}

} // namespace

std::chrono::seconds ha_expire_after(std::chrono::milliseconds poll_interval) {
    // For example, 1500 ms times 5 is 7500 ms, rounded up to 8 s; 200 ms gives 1000 ms, which is 1
    // s and is raised to 5 s.
    const auto periods = poll_interval * kExpiryPeriods;
    const auto whole = std::chrono::ceil<std::chrono::seconds>(periods);
    return std::max(whole, kShortestExpiry);
}

QString ha_entity_id(const QString& component, const QString& name, const QString& key) {
    // The "tessaro " prefix is slugged together with the name and key, so the name's own
    // separators merge with the joining spaces.
    return component + u'.' + entity_slug(QStringLiteral("tessaro ") + name + u' ' + key);
}

QList<MqttMessage> ha_discovery_messages(const QString& discovery_prefix, const QString& topic_prefix,
                                         const QString& name, const QString& version,
                                         std::chrono::milliseconds poll_interval) {
    const MqttTopics topics = mqtt_topics(topic_prefix, name);
    const QString id = device_id(name);
    // The same device object goes into every config, which makes Home Assistant group all three
    // entities under one device.
    const QJsonObject device{
        {"identifiers", QJsonArray{id}},
        {"name", QStringLiteral("Tessaro ") + name},
        {"manufacturer", QStringLiteral("Tessaro")},
        {"model", QStringLiteral("Current clamp meter")},
        {"sw_version", version},
    };
    const QJsonObject origin{
        {"name", QStringLiteral("Tessaro")},
        {"sw_version", version},
        {"support_url", QStringLiteral(TESSARO_SUPPORT_URL)},
    };
    // Both must hold: the publisher is there (its last will says "offline") and the meter answers.
    const QJsonArray availability{
        QJsonObject{{"topic", topics.status},
                    {"payload_available", QStringLiteral("online")},
                    {"payload_not_available", QStringLiteral("offline")}},
        QJsonObject{{"topic", topics.meter},
                    {"value_template", QStringLiteral("{{ 'online' if value_json.link_up else 'offline' }}")},
                    {"payload_available", QStringLiteral("online")},
                    {"payload_not_available", QStringLiteral("offline")}},
    };
    // Computed once for all entities; QJsonValue takes a qint64, not a chrono duration.
    const auto expire_after = static_cast<qint64>(ha_expire_after(poll_interval).count());
    QList<MqttMessage> messages;
    for (const Entity& e : kEntities) {
        const QString component = QLatin1String(e.component);
        // unique_id keeps the raw name through the device id, while default_entity_id is the
        // slugged form.
        QJsonObject config{
            {"name", QLatin1String(e.title)},
            {"unique_id", id + u'_' + QLatin1String(e.key)},
            {"default_entity_id", ha_entity_id(component, name, QLatin1String(e.key))},
            {"state_topic", topics.reading},
            {"value_template", QLatin1String(e.value_template)},
            {"device_class", QLatin1String(e.device_class)},
            {"expire_after", expire_after},
            {"availability", availability},
            {"availability_mode", QStringLiteral("all")},
            {"device", device},
            {"origin", origin},
        };
        // Only the current sensor gets a unit and a state class; the binary sensors get ON/OFF
        // payloads matching the 'ON'/'OFF' their value templates render.
        if (component == QLatin1String("sensor")) {
            config.insert("unit_of_measurement", QStringLiteral("A"));
            config.insert("state_class", QStringLiteral("measurement"));
        } else {
            config.insert("payload_on", QStringLiteral("ON"));
            config.insert("payload_off", QStringLiteral("OFF"));
        }
        // Compact JSON keeps the retained payloads small; retain is set so that a Home Assistant
        // starting later still finds the configs.
        messages.append({config_topic(discovery_prefix, e, name), QJsonDocument(config).toJson(QJsonDocument::Compact), true});
    }
    return messages;
}

QList<MqttMessage> ha_removal_messages(const QString& discovery_prefix, const QString& name) {
    QList<MqttMessage> messages;
    // One empty retained payload per entity in kEntities, on the same topics the discovery
    // messages used.
    for (const Entity& e : kEntities) messages.append({config_topic(discovery_prefix, e, name), QByteArray(), true});
    return messages;
}

} // namespace tessaro
