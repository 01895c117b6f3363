/*
 * Splits share links into their parts and decodes the encodings found in them. The parser cuts
 * from the outside in and stores parts still percent-encoded; decoding is a separate step for the
 * caller, except that VpnShareLinkQuery::value() decodes what it returns. The Base64 helper
 * accepts both alphabets and missing padding, and vmessLinkDocument() builds on it to read the
 * JSON form of vmess links. Malformed input gives an empty result, not an exception.
 */
#include "vpn/vpn_share_link_uri.h"

#include <QtCore/QByteArray>

#include <algorithm>

namespace {

bool isHostNameChar(QChar c) {
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber() || c.isMark(); // internationalised names
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('_') || c == QLatin1Char('~') || c == QLatin1Char('%');
}

bool isIpv6Char(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.');
}

// "" gives no port; anything but 1 to 65535 written in digits is a bad port.
bool parseSharePort(QStringView text, std::optional<int> &port) {
    if (text.isEmpty())
        return true;
    // Five digits at most also keep the sum below far from int overflow. Leading zeros are
    // accepted within that length: "00443" gives 443.
    if (text.size() > 5)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

std::optional<VpnShareLinkUri> VpnShareLinkUri::parse(const QString &link) {
    const qsizetype schemeEnd = link.indexOf(QLatin1String("://"));
    // The scheme may not be empty, so "://host" is no link.
    if (schemeEnd <= 0)
        return std::nullopt;
    VpnShareLinkUri uri;
    uri.scheme = link.left(schemeEnd).toLower();
    QStringView rest = QStringView(link).mid(schemeEnd + 3);

    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        uri.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = rest.indexOf(QLatin1Char('?')); question >= 0) {
        uri.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    QStringView authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        uri.path = rest.mid(slash).toString();
        authority = rest.left(slash);
    }
    // The last "@" separates the host, so an unescaped "@" in a password stays in the user-info.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        uri.userInfo = authority.left(at).toString();
        authority = authority.mid(at + 1);
    }

    QStringView portText;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QStringView address = authority.mid(1, close - 1);
        // Checks the characters only, not that they form a valid IPv6 address.
        if (address.isEmpty() || !std::all_of(address.begin(), address.end(), isIpv6Char))
            return std::nullopt;
        // Stored without brackets; the ipv6 flag tells hostAndPort() to put them back.
        uri.host = address.toString().toLower();
        uri.ipv6 = true;
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = after.mid(1);
        }
    } else {
        // An IPv6 address without brackets is refused: the cut at the last ":" leaves others in
        // the host, and ":" is not a host name character.
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        const QStringView host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0)
            portText = authority.mid(colon + 1);
        if (!std::all_of(host.begin(), host.end(), isHostNameChar))
            return std::nullopt;
        uri.host = host.toString().toLower();
    }
    if (!parseSharePort(portText, uri.port))
        return std::nullopt;
    return uri;
}

VpnShareLinkQuery::VpnShareLinkQuery(QString query) : mQuery(std::move(query)) {
    // Splits mQuery, not the moved-from parameter. The items are views into mQuery, so its text
    // must not change while they are in use.
    for (QStringView item : QStringView(mQuery).split(QLatin1Char('&'))) {
        // Cut at the first "=", so "k=a=b" has the value "a=b"; "k" alone has an empty value, and
        // an item without a key is dropped.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? item : item.left(eq);
        if (!key.isEmpty())
            mItems.append({key, eq < 0 ? QStringView() : item.mid(eq + 1)});
    }
}

QString VpnShareLinkQuery::value(QLatin1StringView key) const {
    // The first match wins when a key repeats. Absent and empty look the same to the caller, and
    // "+" is not turned into a space.
    for (const Item &item : mItems) {
        const bool same = item.key.contains(QLatin1Char('%')) ? shareLinkPercentDecoded(item.key.toString()) == key
                                                                : item.key == key;
        if (same)
            return shareLinkPercentDecoded(item.value.toString());
    }
    return QString();
}

QString VpnShareLinkUri::hostAndPort(int port) const {
    const QString address = ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return address + QLatin1Char(':') + QString::number(port);
}

QString shareLinkPercentDecoded(const QString &text) {
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Not QByteArray::fromPercentEncoding: it turns "%zz" into a byte of its own.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Needs two characters after "%"; a cut-off or non-hex escape is copied as it stands, so
        // "50%" and "%zz" survive.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hexDigitValue(in[i + 1]);
            const int lo = hexDigitValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
    }
    // Converted only after all bytes are collected, as one character may span several escapes:
    // "%D0%90" is the single letter "А".
    return QString::fromUtf8(out);
}

QString shareLinkFragmentName(const QString &fragment) {
    QString name = fragment;
    // Done before decoding, so that a real plus written as "%2B" is kept: "a+b%2Bc" gives "a b+c".
    name.replace(QLatin1Char('+'), QLatin1Char(' '));
    return shareLinkPercentDecoded(name);
}

std::optional<QByteArray> shareLinkBase64Decoded(const QString &text) {
    // Whole subscriptions come through here: one pass into a buffer of the final size.
    QByteArray data(text.size() + 3, Qt::Uninitialized);
    char *out = data.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (alnum || u == '+' || u == '/' || u == '=')
            *out++ = char(u);
        else if (u == '-')
            *out++ = '+';
        else if (u == '_')
            *out++ = '/';
        else if (!c.isSpace())
            return std::nullopt;
    }
    // Restores padding that links often omit: "YWI" becomes "YWI=" and decodes to "ab".
    while ((out - data.constData()) % 4 != 0)
        *out++ = '=';
    data.truncate(out - data.constData());
    auto result =
        QByteArray::fromBase64Encoding(data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<Json> vmessLinkDocument(const QString &link) {
    QString body = link.mid(int(sizeof("vmess://") - 1)).trimmed();
    // left() with -1 returns the whole string, so a link without "#" or "?" is not cut.
    body = body.left(body.indexOf(QLatin1Char('#')));
    body = body.left(body.indexOf(QLatin1Char('?')));
    const auto bytes = shareLinkBase64Decoded(body);
    if (!bytes)
        return std::nullopt;
    auto document = json::tryParse(*bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    return document;
}
