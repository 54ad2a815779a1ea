// Publishing settings on disk and their check.
#include "publish_settings.h"

#include "platform/safe_file.h"
#include "platform/serial_device_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace tessaro {

namespace {

const QString kSettingsFile = QStringLiteral("mqtt.json");
const QString kPasswordFile = QStringLiteral("mqtt-password");
// Reads stop at 64 KB, so a longer settings file is cut off, fails to parse, and every field falls
// back to its default.
constexpr qint64 kMaxFile = 64 * 1024;

QByteArray read_small(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array; that parses to no object, so the defaults
    // below apply.
    return f.open(QIODevice::ReadOnly) ? f.read(kMaxFile) : QByteArray();
}

} // namespace

PublishRequest load_publish_settings(const QString& folder) {
    PublishRequest r;
    r.url = QStringLiteral("mqtt://localhost");
    const QJsonObject o = QJsonDocument::fromJson(read_small(folder + u'/' + kSettingsFile)).object();
    // The localhost URL stays when the key is missing or is not a string.
    if (o.value("url").isString()) r.url = o.value("url").toString();
    // toString and toBool give empty or false for missing or mistyped keys.
    r.name = o.value("name").toString();
    r.user = o.value("user").toString();
    r.cafile = o.value("cafile").toString();
    r.ha_discovery = o.value("ha_discovery").toBool();
    // The password comes from its own file, so mqtt.json never holds it.
    r.password = QString::fromUtf8(read_small(folder + u'/' + kPasswordFile));
    return r;
}

std::optional<QString> save_publish_settings(const PublishRequest& r, const QString& folder) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder %1").arg(folder);
    QJsonObject o{{"url", r.url}, {"name", r.name}, {"user", r.user}, {"ha_discovery", r.ha_discovery}};
    if (!r.cafile.isEmpty()) o.insert("cafile", r.cafile);
    // The settings are written first; if that fails, the password file is left as it was.
    if (const auto why = write_file_atomically(folder + u'/' + kSettingsFile, QJsonDocument(o).toJson())) return why;
    const QString password_path = folder + u'/' + kPasswordFile;
    if (r.password.isEmpty()) {
        // An empty password deletes the old file so that the next load reads none; a file that is
        // already gone is not an error.
        if (QFile::exists(password_path) && !QFile::remove(password_path))
            return QStringLiteral("cannot remove %1").arg(password_path);
        return std::nullopt;
    }
    return write_private_file_atomically(password_path, r.password.toUtf8());
}

std::optional<MqttSettings> mqtt_settings_from(const PublishRequest& r, const QString& default_name, QString& error) {
    const auto target = parse_mqtt_url(r.url, error);
    if (!target) return std::nullopt;
    MqttSettings s;
    s.target = *target;
    // A non-empty user field replaces the URL's user name.
    if (!r.user.isEmpty()) s.target.user = r.user;
    s.password = r.password;
    // This is checked after the replacement, so a user from either source is enough.
    if (!s.password.isEmpty() && s.target.user.isEmpty()) {
        error = QStringLiteral("a password needs a user name");
        return std::nullopt;
    }
    // default_name goes through the same check, so an unusable default is refused like a typed
    // name.
    s.name = r.name.isEmpty() ? default_name : r.name;
    if (!valid_meter_name(s.name)) {
        error = QStringLiteral("the meter name must be 1 to 64 of the letters A-Z a-z, digits, _ and -");
        return std::nullopt;
    }
    if (!r.cafile.isEmpty()) {
        if (!s.target.tls) {
            error = QStringLiteral("a CA file is for mqtts:// URLs only");
            return std::nullopt;
        }
        const QFileInfo ca(r.cafile);
        // The file is checked now, so a bad path is reported before any connection is tried.
        if (!ca.isFile() || !ca.isReadable()) {
            error = QStringLiteral("cannot read the CA file %1").arg(r.cafile);
            return std::nullopt;
        }
        s.cafile = r.cafile;
    }
    s.ha_discovery = r.ha_discovery;
    return s;
}

namespace {

QString local_meter_name(int port, const QString& device_path) {
    const QString stable = stable_device_path(device_path);
    // The name is taken from the stable path only when it lies under /dev/serial/by-id/; any other
    // result falls through to the port number or the device's own name.
    if (stable.startsWith(QLatin1String("/dev/serial/by-id/"))) {
        const QString name = meter_name_from_device(stable);
        if (!name.isEmpty()) return name;
    }
    // A port number comes before the raw device name: port 3 gives "port3".
    if (port > 0) return meter_name_from_port(port);
    const QString name = meter_name_from_device(device_path);
    return name.isEmpty() ? QStringLiteral("meter") : name;
}

} // namespace

QString default_meter_name(int port, const QString& device_path) {
    return meter_name_on_host(QSysInfo::machineHostName(), local_meter_name(port, device_path));
}

} // namespace tessaro
