// The broker URL, meter names and topics.
#include "mqtt_target.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

namespace tessaro {

namespace {

// The limit valid_meter_name enforces and the length meter_name_on_host shortens a default name
// to.
constexpr qsizetype kMaxNameLength = 64;
// Above this a topic prefix is more likely a mistake than a plan; the broker's limit is 65535 bytes.
constexpr qsizetype kMaxPrefixLength = 200;
// A long default name: its start, a hash of the whole and its end.
constexpr qsizetype kNameHashLength = 8;
// With 64, 8 and 16, meter_name_on_host keeps a head of 64 - 8 - 16 - 2 = 38 characters; the 2 are
// the two '-' that join head, hash and tail.
constexpr qsizetype kNameTailLength = 16;
// So long a host name leaves too little room for the device.
constexpr qsizetype kMaxHostPart = 24;

// Only ASCII passes, because QChar compares UTF-16 code units: accented letters and other scripts
// fail here and become '_' in name_part.
bool name_char(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// Other characters turned into '_'; empty when nothing but '_' is left.
QString name_part(QString text) {
    // Each UTF-16 unit is replaced on its own, so a character outside the BMP, stored as a
    // surrogate pair, becomes two '_'.
    for (QChar& c : text)
        if (!name_char(c)) c = u'_';
    // An empty text also lands here (0 underscores == size 0), and "..." becomes "___" and then
    // empty; callers read an empty result as nothing usable.
    return text.count(u'_') == text.size() ? QString() : text;
}

// The user part of scheme://user@host...: "user:" with an empty password still names one.
QString userinfo(const QString& url) {
    const qsizetype start = url.indexOf(QLatin1String("://"));
    if (start < 0) return {};
    const QString authority = url.mid(start + 3).section(u'/', 0, 0);
    const qsizetype at = authority.lastIndexOf(u'@');
    // Only the part before the last '@' is returned, so the ':' before a port never reaches the
    // caller's check.
    return at < 0 ? QString() : authority.left(at);
}

} // namespace

std::optional<MqttTarget> parse_mqtt_url(const QString& text, QString& error) {
    // StrictMode makes malformed input invalid instead of repairing it, so the checks below see
    // what was typed.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        error = QStringLiteral("not a broker URL (mqtt://[user@]host[:port][/prefix] or mqtts://...)");
        return std::nullopt;
    }
    MqttTarget t;
    if (url.scheme() == QLatin1String("mqtts")) {
        t.tls = true;
        // The TLS default is set before url.port() reads the URL, so a port written in the URL
        // still wins over it.
        t.port = kMqttsPort;
    } else if (url.scheme() != QLatin1String("mqtt")) {
        error = QStringLiteral("the URL must start with mqtt:// or mqtts://");
        return std::nullopt;
    }
    // Both tests are needed: password() catches "bob:secret@", and userinfo catches "bob:@", whose
    // password is empty.
    if (!url.password().isEmpty() || userinfo(text.trimmed()).contains(u':')) {
        // A password on a command line is visible to every user of the machine (ps, /proc).
        error = QStringLiteral("no password in the URL: use a password file or TESSARO_MQTT_PASSWORD");
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        error = QStringLiteral("the URL names no broker host");
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("the URL must not have a query or fragment");
        return std::nullopt;
    }
    t.user = url.userName();
    t.host = url.host();
    // url.port(d) returns d when the URL names no port, so the scheme's default set above is kept.
    t.port = url.port(t.port);
    if (t.port < 1) {
        error = QStringLiteral("the port must be from 1 to 65535");
        return std::nullopt;
    }
    const QString path = url.path();
    // A path of nothing but slashes ("/" or "//") keeps the default prefix rather than failing in
    // normalise_topic_prefix, which refuses an empty result.
    if (!path.split(u'/', Qt::SkipEmptyParts).isEmpty()) {
        const auto prefix = normalise_topic_prefix(path, error);
        if (!prefix) return std::nullopt;
        t.prefix = *prefix;
    }
    return t;
}

std::optional<QString> normalise_topic_prefix(const QString& text, QString& error) {
    // Splitting with SkipEmptyParts and joining again drops slashes at the ends and collapses
    // doubled ones: "/site//hall/" gives "site/hall".
    const QString prefix = text.split(u'/', Qt::SkipEmptyParts).join(u'/');
    if (prefix.isEmpty()) {
        error = QStringLiteral("the topic prefix \"%1\" names no topic level").arg(text);
        return std::nullopt;
    }
    // The length is counted after normalising, so the dropped slashes do not count towards 200.
    if (prefix.size() > kMaxPrefixLength) {
        error = QStringLiteral("the topic prefix is longer than %1 characters").arg(kMaxPrefixLength);
        return std::nullopt;
    }
    for (const QChar c : prefix) {
        // Other_Control covers the C0 and C1 controls, such as NUL and newline.
        if (c == u'+' || c == u'#' || c.category() == QChar::Other_Control) {
            error = QStringLiteral("the topic prefix \"%1\" has a wildcard (+ #) or a control character").arg(prefix);
            return std::nullopt;
        }
    }
    return prefix;
}

QString mqtt_url_text(const MqttTarget& t) {
    QUrl url;
    url.setScheme(t.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setUserName(t.user);
    url.setHost(t.host);
    if (t.port != (t.tls ? kMqttsPort : kMqttPort)) url.setPort(t.port);
    // The prefix has no slash at either end, so one leading '/' makes a well-formed path; no
    // password is ever set on this QUrl.
    url.setPath(u'/' + t.prefix);
    return url.toString();
}

bool valid_meter_name(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxNameLength) return false;
    for (const QChar c : name)
        if (!name_char(c)) return false;
    return true;
}

// fileName keeps the part after the last '/', so a by-id path gives its by-id name; the result is
// not cut here, because meter_name_on_host shortens it later.
QString meter_name_from_device(const QString& device) { return name_part(QFileInfo(device).fileName()); }

QString meter_name_on_host(const QString& host, const QString& local) {
    // Only the first label is used ("gw-hall.example.lan" gives "gw-hall"), cut to 24 characters
    // so that 64 - 24 - 1 = 39 are left for local before a hash is needed.
    const QString host_part = name_part(host.section(u'.', 0, 0)).left(kMaxHostPart);
    // An empty host part gives local alone, with no leading '-'.
    const QString name = host_part.isEmpty() ? local : host_part + u'-' + local;
    if (name.size() <= kMaxNameLength) return name;
    // toHex gives lowercase hex digits, all of them allowed by name_char.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(kNameHashLength));
    const qsizetype head = kMaxNameLength - kNameHashLength - kNameTailLength - 2;
    // A 70-character name becomes its first 38 characters, '-', 8 hex digits, '-' and its last 16:
    // 38 + 1 + 8 + 1 + 16 = 64.
    return name.left(head) + u'-' + hash + u'-' + name.right(kNameTailLength);
}

QString meter_name_from_port(int number) { return QStringLiteral("port%1").arg(number); }

MqttTopics mqtt_topics(const QString& prefix, const QString& name) {
    // Nothing is checked here: an empty name or a prefix with a trailing slash would give an empty
    // topic level, so pass a normalised prefix and a valid name.
    const QString base = prefix + u'/' + name + u'/';
    return {base + QStringLiteral("reading"), base + QStringLiteral("status"), base + QStringLiteral("meter")};
}

// The id is unique only as far as meter names are: two monitors with one name share one id.
QString mqtt_client_id(const QString& name) { return QStringLiteral("tessaro-") + name; }

} // namespace tessaro
