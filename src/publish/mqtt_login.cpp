// The login and TLS settings of a libmosquitto client.
#include "mqtt_login.h"

#include "mqtt_publisher.h"

#include <QFile>

#include <mosquitto.h>

namespace tessaro {

// Sends a login only when a user is named, and passes an empty password as null. Without TLS
// nothing more is set. Without a CA file the system's certificates are trusted and the result is
// true. Only mosquitto_tls_set can make this return false.
bool set_login_and_tls(mosquitto* mosq, const MqttSettings& settings) {
    const MqttTarget& t = settings.target;
    if (!t.user.isEmpty()) {
        const QByteArray user = t.user.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        mosquitto_username_pw_set(mosq, user.constData(), password.isEmpty() ? nullptr : password.constData());
    }
    if (!t.tls) return true;
    if (settings.cafile.isEmpty()) {
        mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        return true;
    }
    const QByteArray cafile = QFile::encodeName(settings.cafile);
    return mosquitto_tls_set(mosq, cafile.constData(), nullptr, nullptr, nullptr, nullptr) == MOSQ_ERR_SUCCESS;
}

} // namespace tessaro
