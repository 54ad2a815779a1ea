// The login and TLS settings of a libmosquitto client, shared by the publisher and one-shot jobs.
#pragma once

struct mosquitto;

namespace tessaro {

struct MqttSettings;

// Sets the user name and password, and for mqtts the CA certificates to trust (the system's when
// no CA file is given). False when libmosquitto refuses the CA file; the caller says why.
bool set_login_and_tls(mosquitto* mosq, const MqttSettings& settings);

} // namespace tessaro
