/*
 * Turns bytes into ordered JSON and back, and reports unreadable input as TunnelError. Both
 * readers add to one process-wide counter before they look at the text, so refused documents count
 * too. They differ in their parser and limits, but end with the same demand for an object or array
 * at the top.
 */
#include "tunvale_json.h"

#include "json_nesting.h"
#include "node_json_reader.h"

#include <atomic>
#include <string_view>

namespace TunvaleJson {

namespace {

std::atomic<quint64> parsedDocuments{0};

// Gives syntax, nesting and top-level faults one code, one cause and one opening sentence, so
// callers can't tell them apart by code.
TunnelError readerError(const QString &what) {
    return TunnelError(TunnelErrorCode::configNotJson,
                       QStringLiteral("The data couldn't be read because it isn't valid JSON: ") + what,
                       TunnelFailureCause::configRefused);
}

} // namespace

Json parseDocument(const QByteArray &utf8) {
    // Relaxed order is enough: the number is only a tally, and no other data is published through
    // it.
    parsedDocuments.fetch_add(1, std::memory_order_relaxed);
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    // Checked on the raw text, before any value is built from it.
    if (!jsonNestingWithin(text))
        throw readerError(QStringLiteral("nested deeper than %1 levels").arg(maxJsonNesting));
    Json value;
    try {
        value = Json::parse(text);
    } catch (const Json::parse_error &e) {
        // nlohmann's text ends with "last read: '<token>'", which can quote a password.
        std::string message = e.what();
        if (const auto cut = message.find("; last read"); cut != std::string::npos)
            message.erase(cut);
        if (const auto tag = message.find("] "); message.rfind("[json.exception", 0) == 0 && tag != std::string::npos)
            message.erase(0, tag + 2);
        throw readerError(QString::fromStdString(message));
    }
    if (!value.is_object() && !value.is_array())
        throw readerError(QStringLiteral("the top level is neither an object nor an array"));
    return value;
}

Json parseConfiguration(const QByteArray &utf8) {
    parsedDocuments.fetch_add(1, std::memory_order_relaxed);
    NodeJsonReader::Failure failure;
    auto value = NodeJsonReader::parse(std::string_view(utf8.constData(), size_t(utf8.size())), &failure);
    if (!value) {
        // Any kind but syntax gets configTooDense and its own words; a syntax failure goes on to
        // configNotJson, as in parseDocument.
        if (failure.kind != NodeJsonReader::Failure::Kind::syntax)
            throw TunnelError(TunnelErrorCode::configTooDense,
                              QStringLiteral("The configuration holds more than a node may: ") + failure.english(),
                              TunnelFailureCause::configRefused);
        std::string message = failure.parserMessage;
        if (const auto tag = message.find("] "); message.rfind("[json.exception", 0) == 0 && tag != std::string::npos)
            message.erase(0, tag + 2);
        throw readerError(QString::fromStdString(message));
    }
    if (!value->is_object() && !value->is_array())
        throw readerError(QStringLiteral("the top level is neither an object nor an array"));
    return std::move(*value);
}

quint64 documentsParsed() { return parsedDocuments.load(std::memory_order_relaxed); }

QByteArray dumpCompact(const Json &value) {
    // Without the replace handler, dump would throw on invalid UTF-8; -1 means no line breaks or
    // indentation.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace TunvaleJson
