/*
 * Wraps the core library's text replies in typed calls. A request goes out as compact JSON in
 * Base64; a reply is checked as strict Base64, read as UTF-8 and decoded into an envelope with a
 * success flag and data. Each call picks which of these it needs, and turns a refusal into an
 * exception with the most readable text the reply yields.
 */
#include "xray_core_calls.h"

#include "tunvale_json.h"
#include "xray_errors.h"
#include "xray_responses.h"

using TunvaleJson::Json;

namespace {

bool isStrictBase64(const QByteArray &text) {
    // "YWI=" passes. "YW=I" fails because a letter follows padding, and "Y===" fails at the end
    // with three padding signs. Empty text passes.
    if (text.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0)
            return false; // "=" only at the end
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                              || c == '/';
        if (!alphabet)
            return false;
    }
    return padding <= 2;
}

// The envelope of a reply; an undecodable reply is read as empty text, which then fails the JSON
// reader.
template <typename T>
XrayResponse<T> decodeXrayReply(const QString &reply) {
    const QString text = XrayCoreCalls::decodeReplyText(reply).value_or(QString());
    return XrayResponse<T>::decode(text.toUtf8());
}

QString xrayBase64Text(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// What a refusal says, in words: the "error" of the decoded reply, else its text; the Base64 only
// when it decodes to nothing.
QString readableReply(const QString &reply) {
    // Decodes the reply again from its raw form, because the envelope doesn't carry the text.
    const auto text = XrayCoreCalls::decodeReplyText(reply);
    if (!text)
        return reply;
    try {
        // Text that isn't a JSON document throws here; the catch below lets it be shown as it is.
        const Json json = TunvaleJson::parseDocument(text->toUtf8());
        const auto error = json.is_object() ? json.find("error") : json.end();
        if (error != json.end() && error->is_string() && !error->get<std::string>().empty())
            return QString::fromStdString(error->get<std::string>());
    } catch (const std::exception &) {
    }
    return *text;
}

} // namespace

std::optional<QString> XrayCoreCalls::decodeReplyText(const QString &reply) {
    // Refused before toLatin1, which would replace characters it can't hold and so change the
    // reply.
    for (const QChar c : reply) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray ascii = reply.toLatin1();
    if (!isStrictBase64(ascii))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Valid Base64 can still hold bytes that are no text; fromUtf8 would quietly replace them, so
    // they are refused first.
    if (!decoded || !decoded.decoded.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

QList<qint64> XrayCoreCalls::getFreePorts(XrayCoreLibrary &library, qint64 count) {
    const QString reply = library.getFreePorts(count);
    const auto response = decodeXrayReply<XrayPortsResponseBody>(reply);
    // Only data decides: a reply with ports is accepted even if its success flag is false.
    if (!response.data)
        throw XrayDriverError::invalidResponse(readableReply(reply));
    return response.data->ports;
}

void XrayCoreCalls::run(XrayCoreLibrary &library, const QString &dataDir, const QString &configPath) {
    const QByteArray request = TunvaleJson::dumpCompact(XRayRunRequest{dataDir, configPath}.toJson());
    const QString reply = library.runXray(xrayBase64Text(request));
    // Here only the flag decides, and any data in the reply is ignored.
    if (!decodeXrayReply<bool>(reply).success)
        throw XrayDriverError::invalidResponse(readableReply(reply));
}

void XrayCoreCalls::stop(XrayCoreLibrary &library) {
    const QString reply = library.stopXray();
    if (!decodeXrayReply<bool>(reply).success)
        throw XrayDriverError::invalidResponse(readableReply(reply));
}

QString XrayCoreCalls::xrayVersion(XrayCoreLibrary &library) {
    const QString reply = library.xrayVersion();
    const auto response = decodeXrayReply<QString>(reply);
    // Needs both: a success without data has no version to return, and reading the empty optional
    // would be undefined.
    if (!response.success || !response.data)
        throw XrayDriverError::invalidResponse(readableReply(reply));
    return *response.data;
}
