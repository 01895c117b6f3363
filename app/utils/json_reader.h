#pragma once

#include "utils/errors.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// nlohmann ordered_json keeps key order and tells 5 from 5.0, as stored lists and request
// bodies are compared byte for byte.
using Json = nlohmann::ordered_json;

// A document whose value has the wrong JSON type where a typed read demands one.
class JsonFormatException : public FormatException {
public:
    using FormatException::FormatException;
};

namespace json {

// Deepest nesting of arrays and objects tryParse accepts. nlohmann parses without recursion,
// but copying a value recurses once per level (and ordered_json copies values while it builds
// an object), so a hostile document nested a few hundred thousand levels deep would exhaust
// the stack. Nothing we read nests deeper than a handful of levels.
inline constexpr int maxParseDepth = 512;

// Parses text; nullopt when it is not JSON or nests deeper than maxParseDepth. Never throws.
std::optional<Json> tryParse(std::string_view text);
std::optional<Json> tryParse(const QString &text);
std::optional<Json> tryParse(const QByteArray &bytes);

// Serialises; invalid UTF-8 is replaced, never thrown on. indent < 0 gives the compact form.
std::string dump(const Json &value, int indent = -1);
QString dumpQ(const Json &value, int indent = -1);
QByteArray dumpBytes(const Json &value, int indent = -1);

QString toQString(const Json &stringValue); // the value must be a string
Json fromQString(const QString &text);

// Strict reads from an object: a missing key or null gives the default; a value of another
// type throws JsonFormatException (the whole document fails). `obj` must be an object.
QString string(const Json &obj, std::string_view key, const QString &fallback = {});
std::optional<QString> optString(const Json &obj, std::string_view key);
qint64 integer(const Json &obj, std::string_view key, qint64 fallback = 0);       // integral numbers only
std::optional<qint64> optInteger(const Json &obj, std::string_view key);
double number(const Json &obj, std::string_view key, double fallback = 0);       // integer or floating
std::optional<double> optNumber(const Json &obj, std::string_view key);
bool boolean(const Json &obj, std::string_view key, bool fallback = false);
std::optional<bool> optBoolean(const Json &obj, std::string_view key);
// Null when missing or null; throws when present with another type.
const Json *object(const Json &obj, std::string_view key);
const Json *array(const Json &obj, std::string_view key);
// A list of strings; non-string elements throw.
QStringList stringList(const Json &obj, std::string_view key);

// Lenient reads: a wrong type gives the default as a missing key does.
QString stringOr(const Json &obj, std::string_view key, const QString &fallback = {});
qint64 integerOr(const Json &obj, std::string_view key, qint64 fallback = 0);
double numberOr(const Json &obj, std::string_view key, double fallback = 0);
bool booleanOr(const Json &obj, std::string_view key, bool fallback = false);

// Returns the object's member or nullptr (also when obj is not an object).
const Json *find(const Json &obj, std::string_view key);

} // namespace json
