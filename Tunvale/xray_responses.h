#pragma once

#include "tunvale_json.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The records the core library's calls exchange, in keyed JSON: each key is the field's name,
// other keys are ignored, and a missing required key or a value of the wrong type fails the
// decoding with a TunvaleJson decoding error.

struct XrayPortsResponseBody {
    QList<qint64> ports;

    TunvaleJson::Json toJson() const;
    static XrayPortsResponseBody fromJson(const TunvaleJson::Json &json);
};

struct XRayRunRequest {
    QString datDir;
    QString configPath;

    // Keys in the order datDir, configPath.
    TunvaleJson::Json toJson() const;
    static XRayRunRequest fromJson(const TunvaleJson::Json &json);
};

// How "data" of each reply type is read; the wrong type is a decoding error.
void decodeXrayData(const TunvaleJson::Json &json, bool *out);
void decodeXrayData(const TunvaleJson::Json &json, QString *out);
void decodeXrayData(const TunvaleJson::Json &json, XrayPortsResponseBody *out);

// The envelope of every reply: "success" required, "data" optional (absent and null give none).
template <typename T>
struct XrayResponse {
    bool success = false;
    std::optional<T> data;

    static XrayResponse decode(const QByteArray &utf8) {
        const TunvaleJson::Json json = TunvaleJson::parseDocument(utf8);
        if (!json.is_object())
            throw TunvaleJson::decodingError(QStringLiteral("expected an object"));
        const auto success = json.find("success");
        if (success == json.end())
            throw TunvaleJson::decodingError(QStringLiteral("key \"success\" not found"));
        if (!success->is_boolean())
            throw TunvaleJson::decodingError(QStringLiteral("\"success\" is not a boolean"));
        XrayResponse response;
        response.success = success->get<bool>();
        const auto data = json.find("data");
        if (data != json.end() && !data->is_null()) {
            T value{};
            decodeXrayData(*data, &value);
            response.data = std::move(value);
        }
        return response;
    }
};
