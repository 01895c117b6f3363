/*
 * Builds a JSON tree while counting, so a document past a limit is stopped midway. parse feeds the
 * text to nlohmann's parser, which reports values, keys and brackets to CountingSax; those that
 * fit go on to the tree builder. A refusal is stored and returned as false, which ends the parse,
 * and parse hands the stored Failure to its caller. Failure then words its kind and the limit for
 * the user or the log.
 */
#include "node_json_reader.h"

namespace NodeJsonReader {

namespace {

// nlohmann's own tree builder behind a counter that refuses the first value past a limit, so
// the tree never grows beyond what the limits allow.
class CountingSax {
public:
    // The false turns exceptions off in the builder, so bad input ends in a false return, not a
    // throw. limits is kept by reference and has to outlive this object.
    CountingSax(Json &result, const Limits &limits, bool perElement)
        : mBuilder(result, false), mLimits(limits), mPerElement(perElement) {}

    bool null() { return value() && mBuilder.null(); }
    bool boolean(bool v) { return value() && mBuilder.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return value() && mBuilder.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value() && mBuilder.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t &s) { return value() && mBuilder.number_float(v, s); }
    // value() goes first: it zeroes the counters when a node starts, and the bytes of a node that
    // is itself a string must count after that.
    bool string(Json::string_t &v) { return value() && text(v.size()) && mBuilder.string(v); }
    bool binary(Json::binary_t &v) { return value() && mBuilder.binary(v); }
    bool key(Json::string_t &v) { return text(v.size()) && mBuilder.key(v); }
    bool start_object(std::size_t n) { return open() && mBuilder.start_object(n); }
    bool end_object() {
        close();
        return mBuilder.end_object();
    }
    bool start_array(std::size_t n) { return open() && mBuilder.start_array(n); }
    bool end_array() {
        close();
        return mBuilder.end_array();
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &error) {
        if (!mFailure) {
            mFailure = Failure{Failure::Kind::syntax, error.what()};
            // nlohmann's text ends with "last read: '<token>'", which can quote a password.
            if (const auto cut = mFailure->parserMessage.find("; last read"); cut != std::string::npos)
                mFailure->parserMessage.erase(cut);
        }
        return mBuilder.parse_error(position, token, error);
    }

    const std::optional<Failure> &failure() const { return mFailure; }

private:
    bool refuse(Failure::Kind kind) {
        mFailure = Failure{kind, {}};
        return false;
    }
    // The depth a node's own count starts from: 1 inside a top-level list of nodes.
    int nodeDepth() const { return mPerElement && mTopIsArray ? 1 : 0; }
    bool value() {
        // A new node starts here. In a per-element list the second "{" arrives at depth 1, so both
        // counters begin again; without perElement only the root arrives at depth 0, and they
        // cover the whole document.
        if (mDepth == nodeDepth()) {
            mValues = 0;
            mText = 0;
        }
        return ++mValues <= mLimits.values || refuse(Failure::Kind::values);
    }
    bool text(std::size_t bytes) {
        if (bytes > mLimits.stringBytes)
            return refuse(Failure::Kind::stringBytes);
        mText += bytes;
        return mText <= mLimits.textBytes || refuse(Failure::Kind::textBytes);
    }
    bool open() {
        if (mDepth == 0)
            mTopIsArray = mStartingArray;
        // Counted before the depth grows: a node's own bracket is then seen at the node's depth
        // and resets the counters, instead of adding to the previous node's count.
        if (!value())
            return false;
        ++mDepth;
        // With a depth limit of 32, mDepth may reach 33 in a per-element list, as the list's own
        // bracket is not charged to the node.
        return mDepth - nodeDepth() <= mLimits.depth || refuse(Failure::Kind::depth);
    }
    void close() { --mDepth; }

    nlohmann::detail::json_sax_dom_parser<Json> mBuilder;
    const Limits &mLimits;
    const bool mPerElement;
    int mDepth = 0;
    bool mTopIsArray = false;
    std::size_t mValues = 0;
    std::size_t mText = 0;
    std::optional<Failure> mFailure;

public:
    bool mStartingArray = false; // set by the caller: whether the first bracket is "["
};

} // namespace

// Pass the limits that parse was given, or the message names a number that was not applied.
QString Failure::russian(const Limits &limits) const {
    switch (kind) {
    case Kind::syntax:
        return QStringLiteral("проверьте кавычки, запятые и скобки");
    case Kind::depth:
        return QStringLiteral("вложенность глубже %1 уровней").arg(limits.depth);
    case Kind::values:
        return QStringLiteral("в узле больше %1 значений").arg(limits.values);
    case Kind::stringBytes:
        return QStringLiteral("строка длиннее %1 байт").arg(limits.stringBytes);
    case Kind::textBytes:
        return QStringLiteral("в узле больше %1 байт текста").arg(limits.textBytes);
    case Kind::notObject:
        return QStringLiteral("ожидается объект");
    }
    return {};
}

QString Failure::english(const Limits &limits) const {
    switch (kind) {
    case Kind::syntax:
        return QString::fromStdString(parserMessage);
    case Kind::depth:
        return QStringLiteral("nested deeper than %1 levels").arg(limits.depth);
    case Kind::values:
        return QStringLiteral("more than %1 values").arg(limits.values);
    case Kind::stringBytes:
        return QStringLiteral("a string longer than %1 bytes").arg(limits.stringBytes);
    case Kind::textBytes:
        return QStringLiteral("more than %1 bytes of strings").arg(limits.textBytes);
    case Kind::notObject:
        return QStringLiteral("the top level is no object");
    }
    return {};
}

std::optional<Json> parse(std::string_view text, Failure *failure, const Limits &limits, bool perElement) {
    Json result;
    CountingSax sax(result, limits, perElement);
    // Both kinds of bracket go through open(), which cannot tell them apart, so the first
    // character after JSON whitespace is looked at beforehand.
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        sax.mStartingArray = c == '[';
        break;
    }
    // The true makes anything after the first value an error; the last false makes comments an
    // error too.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true, false);
    if (ok && !sax.failure() && !result.is_discarded())
        return result;
    if (failure)
        *failure = sax.failure().value_or(Failure{});
    return std::nullopt;
}

} // namespace NodeJsonReader
