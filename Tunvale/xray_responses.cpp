/*
 * Converts the core library's records to and from JSON and throws a decoding error at the first
 * value that does not fit. XrayResponse<T>::decode checks the envelope first, then hands a
 * non-null "data" to the decodeXrayData overload that matches T. Nothing is kept between calls.
 */
#include "xray_responses.h"

using TunvaleJson::Json;
using TunvaleJson::decodingError;

namespace {

// Missing key and wrong type give separate errors that name the key; an empty string is accepted
// as a value.
QString requiredXrayText(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end())
        throw decodingError(QStringLiteral("key \"%1\" not found").arg(QLatin1String(key)));
    if (!it->is_string())
        throw decodingError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

Json XrayPortsResponseBody::toJson() const {
    Json list = Json::array();
    for (const qint64 port : ports)
        list.push_back(port);
    return Json{{"ports", list}};
}

XrayPortsResponseBody XrayPortsResponseBody::fromJson(const Json &json) {
    if (!json.is_object())
        throw decodingError(QStringLiteral("\"data\" is not an object"));
    const auto ports = json.find("ports");
    if (ports == json.end())
        throw decodingError(QStringLiteral("key \"ports\" not found"));
    if (!ports->is_array())
        throw decodingError(QStringLiteral("\"ports\" is not a list"));
    // One bad entry discards the entire list. Only type and 64-bit range are checked: 70000
    // decodes here, and XrayTunnel::setupSocks5 refuses it later.
    XrayPortsResponseBody body;
    for (const Json &port : *ports) {
        // Signed 64-bit integers only: a fraction or a value beyond the range is the wrong type.
        if (port.is_number_integer() && !(port.is_number_unsigned() && port.get<quint64>() > quint64(INT64_MAX)))
            body.ports.append(port.get<qint64>());
        else
            throw decodingError(QStringLiteral("a port is not a 64-bit integer"));
    }
    return body;
}

Json XRayRunRequest::toJson() const {
    Json json = Json::object();
    // toStdString writes UTF-8 and fromStdString reads it back, so paths with non-ASCII characters
    // survive the round trip.
    json["datDir"] = datDir.toStdString();
    json["configPath"] = configPath.toStdString();
    return json;
}

XRayRunRequest XRayRunRequest::fromJson(const Json &json) {
    if (!json.is_object())
        throw decodingError(QStringLiteral("expected an object"));
    // Braced initialisers run left to right, so when both keys are missing the error names datDir.
    return XRayRunRequest{requiredXrayText(json, "datDir"), requiredXrayText(json, "configPath")};
}

// The target is written only after the type check, so a failed decoding leaves it unchanged.
void decodeXrayData(const Json &json, bool *out) {
    if (!json.is_boolean())
        throw decodingError(QStringLiteral("\"data\" is not a boolean"));
    *out = json.get<bool>();
}

void decodeXrayData(const Json &json, QString *out) {
    if (!json.is_string())
        throw decodingError(QStringLiteral("\"data\" is not a text"));
    *out = QString::fromStdString(json.get<std::string>());
}

void decodeXrayData(const Json &json, XrayPortsResponseBody *out) { *out = XrayPortsResponseBody::fromJson(json); }
