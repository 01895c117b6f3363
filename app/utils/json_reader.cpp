/*
 * Parses and writes JSON and reads members by key with three degrees of strictness. The "opt"
 * readers give none for an absent or null member and throw on a wrong type; the plain scalar
 * readers add a fallback to them; the "Or" readers take the fallback for a wrong type too. All of
 * these lookups go through find, which treats a value that is no object as having no members.
 */
#include "utils/json_reader.h"

namespace json {

namespace {

// Gives texts such as "age": expected integer, got string. It never returns, so callers may
// convert the value straight after their type check.
[[noreturn]] void typeError(std::string_view key, const char *expected, const Json &value) {
    throw JsonFormatException(QStringLiteral("\"%1\": expected %2, got %3")
                                  .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                       QString::fromLatin1(expected), QString::fromLatin1(value.type_name())));
}

// Makes an explicit null look the same as a missing key, which the throwing readers depend on.
const Json *present(const Json &obj, std::string_view key) {
    const Json *v = find(obj, key);
    return (v && !v->is_null()) ? v : nullptr;
}

// Counts bracket depth outside strings. Exact for valid JSON; for invalid text the parser
// fails before it builds anything deeper than the prefix counted here.
bool nestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while a quote after an escaped backslash does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and "[[[" stops at its third bracket.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

} // namespace

// The result points into obj, so it must not be used after obj is destroyed or the member is
// removed.
const Json *find(const Json &obj, std::string_view key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<Json> tryParse(std::string_view text) {
    // The depth check comes before the parser, so text that nests too deeply is refused before a
    // value is built from it.
    if (!nestingWithin(text, maxParseDepth))
        return std::nullopt;
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // instead, which becomes none below.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The temporary UTF-8 bytes live until the whole call has returned, so the view taken of them
// stays valid during parsing.
std::optional<Json> tryParse(const QString &text) { return tryParse(text.toUtf8()); }

std::optional<Json> tryParse(const QByteArray &bytes) {
    return tryParse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::string dump(const Json &value, int indent) {
    // Invalid UTF-8 inside a string is written as the replacement character instead of throwing,
    // and non-ASCII text is left unescaped.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

QString dumpQ(const Json &value, int indent) { return QString::fromStdString(dump(value, indent)); }

QByteArray dumpBytes(const Json &value, int indent) { return QByteArray::fromStdString(dump(value, indent)); }

QString toQString(const Json &v) { return QString::fromStdString(v.get<std::string>()); }

Json fromQString(const QString &text) { return Json(text.toStdString()); }

std::optional<QString> optString(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeError(key, "string", *v);
    return toQString(*v);
}

QString string(const Json &obj, std::string_view key, const QString &fallback) {
    return optString(obj, key).value_or(fallback);
}

std::optional<qint64> optInteger(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    // The stored kind decides, not the value: 3 is accepted, but 3.0 is a floating-point number
    // and throws.
    if (!v->is_number_integer())
        typeError(key, "integer", *v);
    return v->get<qint64>();
}

qint64 integer(const Json &obj, std::string_view key, qint64 fallback) {
    return optInteger(obj, key).value_or(fallback);
}

std::optional<double> optNumber(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    // Both 3 and 3.5 pass, since integers count as numbers here.
    if (!v->is_number())
        typeError(key, "number", *v);
    return v->get<double>();
}

double number(const Json &obj, std::string_view key, double fallback) {
    return optNumber(obj, key).value_or(fallback);
}

std::optional<bool> optBoolean(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        typeError(key, "boolean", *v);
    return v->get<bool>();
}

bool boolean(const Json &obj, std::string_view key, bool fallback) {
    return optBoolean(obj, key).value_or(fallback);
}

// A null result means absent or null, so callers must test it; a member of another type throws.
// The pointer refers into obj.
const Json *object(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (v && !v->is_object())
        typeError(key, "object", *v);
    return v;
}

const Json *array(const Json &obj, std::string_view key) {
    const Json *v = present(obj, key);
    if (v && !v->is_array())
        typeError(key, "array", *v);
    return v;
}

// An absent or null list gives an empty one. A single element that is no string, null included,
// rejects the whole list: ["a", 1] throws and reports the list's key with the element's type.
QStringList stringList(const Json &obj, std::string_view key) {
    QStringList out;
    if (const Json *arr = array(obj, key)) {
        for (const Json &e : *arr) {
            if (!e.is_string())
                typeError(key, "list of strings", e);
            out << toQString(e);
        }
    }
    return out;
}

// Uses find directly, because a null member fails the type test and so reaches the fallback
// anyway.
QString stringOr(const Json &obj, std::string_view key, const QString &fallback) {
    const Json *v = find(obj, key);
    return (v && v->is_string()) ? toQString(*v) : fallback;
}

// Nothing is converted: both "5" and 5.0 give the fallback.
qint64 integerOr(const Json &obj, std::string_view key, qint64 fallback) {
    const Json *v = find(obj, key);
    return (v && v->is_number_integer()) ? v->get<qint64>() : fallback;
}

// An integer member is widened, so 3 gives 3.0, but the text "3" gives the fallback.
double numberOr(const Json &obj, std::string_view key, double fallback) {
    const Json *v = find(obj, key);
    return (v && v->is_number()) ? v->get<double>() : fallback;
}

// Only true and false count; 1 or "true" gives the fallback.
bool booleanOr(const Json &obj, std::string_view key, bool fallback) {
    const Json *v = find(obj, key);
    return (v && v->is_boolean()) ? v->get<bool>() : fallback;
}

} // namespace json
