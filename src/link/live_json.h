// One live reading as a JSON object: the line of `tessaro-cli monitor --json` and the MQTT reading message.
#pragma once

#include "link/live_log.h"

#include <QByteArray>
#include <QJsonObject>

namespace tessaro {

// time (ISO 8601 with ms and offset), current_a (a number, null for an overload or a range
// without a factor), shown, overload, low_battery, alarm ("alarm", "normal", "not locked"),
// count and range_code.
QJsonObject live_reading_json(const LiveLogReading& reading);

// The object on one line, compact, with a line feed at the end.
QByteArray live_json_line(const LiveLogReading& reading);

// Whether line is one reading as live_json_line writes it, with every value of its type: time an
// ISO 8601 time with its offset, current_a a number or null, overload and low_battery true or
// false, alarm one of its three words, shown a text, count and range_code whole numbers. A file
// whose first line is not one is no JSON lines log that plot and the trend window read.
bool is_live_json_line(QByteArrayView line);

// JSON lines: no header, LF line ends; a first line with "time" and "current_a" whose values are of
// the wrong kind, or an object cut short, is a damaged log.
LiveLogFormat live_json_format();

} // namespace tessaro
