/*
 * Cuts a share link into its textual parts and supplies the decoders for those parts. Parsing
 * checks only the scheme, host and port and leaves the user info, path, query and fragment
 * encoded, so a reader has to pass each through the decoder that fits it. The query text goes into
 * its own object, which splits it once and then answers lookups with views into storage it owns.
 * Links whose whole body is Base64 skip the splitting and go through the Base64 decoder and then
 * the JSON reader. Bad input comes back as an empty optional, not an exception thrown here.
 */
#include "vpn/links/vpn_share_link_uri.h"

#include <QtCore/QByteArray>

#include <algorithm>

namespace {

// "%" is accepted because the host is checked as written; escapes in it are not decoded here.
bool isHostNameChar(QChar c) {
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber() || c.isMark(); // internationalised names
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('_') || c == QLatin1Char('~') || c == QLatin1Char('%');
}

// The dot admits addresses with an IPv4 tail such as ::ffff:1.2.3.4. This tests characters alone,
// not the grammar of the address, and a zone suffix such as "%eth0" does not pass.
bool isIpv6Char(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.');
}

// "" gives no port; anything but 1 to 65535 written in digits is a bad port.
bool parseSharePort(QStringView text, std::optional<int> &port) {
    if (text.isEmpty())
        return true;
    // Five digits reach at most 99999, so the sum below cannot overflow an int. Leading zeros
    // count towards the length: "00443" gives 443, "000443" is refused.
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
    // Written only on success, so a refused text leaves the caller's port as it was.
    port = value;
    return true;
}

// QStringView's indexOf(QChar) runs the general substring search; a link's separators are
// found faster one character at a time.
qsizetype shareIndexOf(QStringView text, QChar c) {
    const auto found = std::find(text.begin(), text.end(), c);
    return found == text.end() ? -1 : found - text.begin();
}

qsizetype shareLastIndexOf(QStringView text, QChar c) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

} // namespace

qsizetype shareLinkSchemeEnd(QStringView link) {
    for (qsizetype i = 0; i + 2 < link.size(); ++i) {
        if (link[i] == QLatin1Char(':') && link[i + 1] == QLatin1Char('/') && link[i + 2] == QLatin1Char('/'))
            return i;
    }
    return -1;
}

std::optional<VpnShareLinkUri> VpnShareLinkUri::parse(const QString &link) {
    const qsizetype schemeEnd = shareLinkSchemeEnd(link);
    // Refuses both a link without "://" (-1) and one with nothing before it (0).
    if (schemeEnd <= 0)
        return std::nullopt;
    VpnShareLinkUri uri;
    uri.scheme = link.left(schemeEnd).toLower();
    QStringView rest = QStringView(link).mid(schemeEnd + 3);

    // The parts are cut from the back: the fragment may itself hold "?", "/" or "@", and the query
    // may hold "/" or "@". Looking for those separators first would split inside a later part.
    if (const qsizetype hash = shareIndexOf(rest, QLatin1Char('#')); hash >= 0) {
        uri.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = shareIndexOf(rest, QLatin1Char('?')); question >= 0) {
        uri.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    QStringView authority = rest;
    if (const qsizetype slash = shareIndexOf(rest, QLatin1Char('/')); slash >= 0) {
        uri.path = rest.mid(slash).toString();
        authority = rest.left(slash);
    }
    // The last "@" divides, so a password written with a bare "@" stays whole: "a@b@host" gives
    // user info "a@b" and host "host".
    if (const qsizetype at = shareLastIndexOf(authority, QLatin1Char('@')); at >= 0) {
        uri.userInfo = authority.left(at).toString();
        authority = authority.mid(at + 1);
    }

    QStringView portText;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = shareIndexOf(authority, QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QStringView address = authority.mid(1, close - 1);
        if (address.isEmpty() || !std::all_of(address.begin(), address.end(), isIpv6Char))
            return std::nullopt;
        uri.host = address.toString().toLower();
        uri.ipv6 = true;
        // Only nothing or ":port" may follow the bracket; "[::1]443" is refused.
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = after.mid(1);
        }
    } else {
        // With the last colon as divider, an IPv6 address without brackets leaves a colon in the
        // host and fails the character check: "2001:db8::1" splits into "2001:db8:" and "1".
        const qsizetype colon = shareLastIndexOf(authority, QLatin1Char(':'));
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
    // One pass over the text for each item's end, its first "=" and its escapes: every link of
    // a subscription comes through here.
    const QChar *text = mQuery.constData();
    const qsizetype size = mQuery.size();
    // The bound is inclusive so that an empty last item is visited too; it has an empty key and is
    // skipped. Setting from to end + 1 after the last item ends the loop.
    for (qsizetype from = 0; from <= size;) {
        qsizetype eq = -1;
        bool keyEscaped = false;
        bool valueEscaped = false;
        qsizetype end = from;
        for (; end < size && text[end] != QLatin1Char('&'); ++end) {
            if (text[end] == QLatin1Char('=')) {
                // Only the first "=" divides, so "key=ab==" keeps the value "ab==".
                if (eq < 0)
                    eq = end;
            } else if (text[end] == QLatin1Char('%')) {
                (eq < 0 ? keyEscaped : valueEscaped) = true;
            }
        }
        QStringView key(text + from, (eq < 0 ? end : eq) - from);
        const QStringView value = eq < 0 ? QStringView() : QStringView(text + eq + 1, end - eq - 1);
        from = end + 1;
        if (key.isEmpty())
            continue;
        // Keys are decoded at once because lookups compare them decoded, while values wait until
        // they are asked for.
        if (keyEscaped) {
            mDecoded.append(shareLinkPercentDecoded(key));
            key = mDecoded.back();
        }
        mItems.append({key, value, valueEscaped});
    }
}

// Items keep the order of the query, so the first match is the first of repeated keys. Although
// const, a lookup may change the mutable lists, so threads sharing one query need their own
// locking. An absent key and an empty value both give an empty view.
QStringView VpnShareLinkQuery::view(QLatin1StringView key) const {
    for (Item &item : mItems) {
        // Sizes first: a link's lookups meet a dozen other keys each.
        if (item.key.size() != key.size() || item.key != key)
            continue;
        if (item.escaped) {
            // Decoded once; the string's data stays put when the list around it grows.
            mDecoded.append(shareLinkPercentDecoded(item.value));
            item.value = mDecoded.back();
            // Clearing the flag keeps a second lookup from decoding again, which would turn
            // "%2541" into "A" instead of "%41".
            item.escaped = false;
        }
        return item.value;
    }
    return QStringView();
}

namespace {

template <typename Name>
bool lowerEqualsName(QStringView text, Name lowerName) {
    // Lengths may be compared only once the text is known to be ASCII, and other text needs full
    // Unicode lowering: the Kelvin sign, for one, lowers to a plain "k".
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        return text.toString().toLower() == lowerName;
    if (text.size() != lowerName.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != QChar(lowerName[i]).unicode())
            return false;
    }
    return true;
}

} // namespace

bool shareLinkLowerEquals(QStringView text, QLatin1StringView lowerName) { return lowerEqualsName(text, lowerName); }

bool shareLinkLowerEquals(QStringView text, QStringView lowerName) { return lowerEqualsName(text, lowerName); }

// The port is an argument because the link may have none, leaving the choice to the caller. The
// brackets keep the address's colons apart from the port's, as in "[::1]:443".
QString VpnShareLinkUri::hostAndPort(int port) const {
    const QString address = ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return address + QLatin1Char(':') + QString::number(port);
}

namespace {

// The bytes' escapes decoded; an escape without two hex digits stays as written.
template <typename Bytes>
void percentDecodeBytes(const char *in, qsizetype size, Bytes &out) {
    for (qsizetype i = 0; i < size; ++i) {
        // Both digits must lie inside the text, so a "%" among the last two bytes is copied as it
        // stands. "%41" gives 4 * 16 + 1 = 65, "A"; the loop's own step then passes the second
        // digit.
        if (in[i] == '%' && i + 2 < size) {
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
}

} // namespace

QString shareLinkPercentDecoded(const QString &text) {
    if (!text.contains(QLatin1Char('%')))
        return text;
    return shareLinkPercentDecoded(QStringView(text));
}

QString shareLinkPercentDecoded(QStringView text) {
    if (!text.contains(QLatin1Char('%')))
        return text.toString();
    // Not QByteArray::fromPercentEncoding: it turns "%zz" into a byte of its own.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // The common case, whose UTF-8 is the text itself: decoded on the stack.
        QVarLengthArray<char, 256> in(text.size());
        std::transform(text.begin(), text.end(), in.begin(), [](QChar c) { return char(c.unicode()); });
        QVarLengthArray<char, 256> out;
        percentDecodeBytes(in.constData(), in.size(), out);
        return QString::fromUtf8(out.constData(), out.size());
    }
    // Bytes of non-ASCII characters are 0x80 or above in UTF-8, so none is mistaken for "%". Raw
    // and escaped bytes end up in one sequence that is read as UTF-8 together.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    percentDecodeBytes(in.constData(), in.size(), out);
    return QString::fromUtf8(out);
}

QString shareLinkFragmentName(const QString &fragment) {
    QString name = fragment;
    // Done before decoding so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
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
    // Supplies padding the link left out: six characters get two "=".
    while ((out - data.constData()) % 4 != 0)
        *out++ = '=';
    data.truncate(out - data.constData());
    auto result =
        QByteArray::fromBase64Encoding(data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The loop above lets "=" through anywhere; misplaced padding is caught here by the strict
    // decoding.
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

std::optional<QByteArray> vmessLinkBytes(const QString &link) {
    // The prefix is cut by length, eight characters, without being checked, so the caller must
    // already know the scheme.
    QString body = link.mid(int(sizeof("vmess://") - 1)).trimmed();
    // When the mark is missing, indexOf gives -1 and left(-1) returns the whole text. Neither "#"
    // nor "?" belongs to a Base64 alphabet, so the cuts cannot shorten the body itself.
    body = body.left(body.indexOf(QLatin1Char('#')));
    body = body.left(body.indexOf(QLatin1Char('?')));
    return shareLinkBase64Decoded(body);
}

std::optional<Json> vmessLinkDocument(const QString &link) {
    const auto bytes = vmessLinkBytes(link);
    if (!bytes)
        return std::nullopt;
    auto document = json::tryParse(*bytes);
    // Valid JSON of another kind, such as an array or a number, is refused too, so callers can
    // look up keys directly.
    if (!document || !document->is_object())
        return std::nullopt;
    return document;
}
