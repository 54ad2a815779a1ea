// The JSON form of a live reading, shared by the command-line monitor and the MQTT publisher.
#include "live_json.h"

#include "link/live_reading.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace tessaro {

QJsonObject live_reading_json(const LiveLogReading& r) {
    // The exact decimal goes through a double: JSON readers take numbers, and the shortest
    // form Qt writes gives the same digits back ("0.0123", not "0.012300000000000001").
    const QString amperes = live_amperes(r.count, r.range);
    return QJsonObject{
        {"time", iso_time_ms(r.time)},
        {"current_a", amperes.isEmpty() ? QJsonValue() : QJsonValue(amperes.toDouble())},
        {"shown", live_reading_text(r.count, r.range).trimmed()},
        {"overload", live_overload(r.count, r.range)},
        {"low_battery", r.low_batt},
        {"alarm", QString::fromLatin1(alarm_state_text(r.alarm))},
        {"count", r.count},
        {"range_code", r.range},
    };
}

QByteArray live_json_line(const LiveLogReading& reading) {
    return QJsonDocument(live_reading_json(reading)).toJson(QJsonDocument::Compact) + '\n';
}

namespace {

// "2026-12-10T17:05:03.120+01:00" (or a blank for the T, any fraction, "Z"): a real date and time.
bool is_iso_time(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4})-(\\d\\d)-(\\d\\d)[T ](\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?(Z|[+-](\\d\\d):(\\d\\d))$"));
    const auto m = shape.match(text);
    if (!m.hasMatch()) return false;
    const auto n = [&m](int i) { return m.capturedView(i).toInt(); };
    return QDate(n(1), n(2), n(3)).isValid() && n(4) <= 23 && n(5) <= 59 && n(6) <= 60 && n(9) <= 23 && n(10) <= 59;
}

bool is_whole_number(const QJsonValue& v) {
    return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::trunc(v.toDouble());
}

} // namespace

bool is_live_json_line(QByteArrayView line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
    if (!doc.isObject()) return false;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("time")).isString() || !is_iso_time(o.value(QLatin1String("time")).toString()))
        return false;
    const QJsonValue current = o.value(QLatin1String("current_a"));
    if (!current.isNull() && !(current.isDouble() && std::isfinite(current.toDouble()))) return false;
    for (const char* key : {"overload", "low_battery"}) {
        if (o.contains(QLatin1String(key)) && !o.value(QLatin1String(key)).isBool()) return false;
    }
    if (o.contains(QLatin1String("alarm"))) {
        const QString alarm = o.value(QLatin1String("alarm")).toString(QStringLiteral("?"));
        if (alarm != QLatin1String("alarm") && alarm != QLatin1String("normal") && alarm != QLatin1String("not locked"))
            return false;
    }
    if (o.contains(QLatin1String("shown")) && !o.value(QLatin1String("shown")).isString()) return false;
    for (const char* key : {"count", "range_code"}) {
        if (o.contains(QLatin1String(key)) && !is_whole_number(o.value(QLatin1String(key)))) return false;
    }
    return true;
}

LiveLogFormat live_json_format() {
    LiveLogFormat format;
    format.line_end = QByteArrayLiteral("\n");
    format.first_line = [](QByteArrayView line, bool finished) {
        if (is_live_json_line(line)) return FirstLine::Own;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
        if (finished || doc.isObject()) {
            // A reading with a value of the wrong kind: the start of a log plot cannot read.
            const bool reading = doc.isObject() && doc.object().contains(QLatin1String("time"))
                                 && doc.object().contains(QLatin1String("current_a"));
            return reading ? FirstLine::Damaged : FirstLine::Foreign;
        }
        // Cut short: nothing before the zeros, or the start of an object ("{", "{\"alarm\":\"no").
        if (line.isEmpty() || line == "{" || line.startsWith("{\"")) return FirstLine::Damaged;
        return FirstLine::Foreign;
    };
    return format;
}

} // namespace tessaro
