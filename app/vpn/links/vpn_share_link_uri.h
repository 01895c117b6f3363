#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <optional>

// A share link "scheme://userinfo@host:port/path?query#fragment" split into its parts. We split
// it ourselves rather than through QUrl: QUrl refuses or misreads what share links carry (Base64
// with "+", "/" or "=" in places, port lists of port-hopping servers it marks invalid while still
// filling in a host), and each field here is decoded by the rule of the field that reads it.
struct VpnShareLinkUri {
    QString scheme;   // lower-cased
    QString userInfo; // as written (percent-encoded), without the "@"; empty when there is none
    QString host;     // lower-cased; an IPv6 address without its brackets
    bool ipv6 = false;
    std::optional<int> port;
    QString path;     // as written
    QString query;    // as written, without the "?"
    QString fragment; // as written, without the "#"

    // None when the text is not such a link: no "scheme://", a port that is not one number from
    // 1 to 65535 (a port list such as "443,5000-6000" included), an unclosed IPv6 bracket, a
    // character no host name holds. An empty host is allowed here; callers refuse it.
    static std::optional<VpnShareLinkUri> parse(const QString &link);


    // host, or [host] for an IPv6 address, then ":" and the port.
    QString hostAndPort(int port) const;
};

// The items of a query ("a=1&b=2"), split once. Keys and values are percent-decoded; "+" stays
// a plus (keys written in Base64 carry it); the first of repeated keys counts.
class VpnShareLinkQuery {
public:
    explicit VpnShareLinkQuery(QString query);
    VpnShareLinkQuery(const VpnShareLinkQuery &) = delete;
    VpnShareLinkQuery &operator=(const VpnShareLinkQuery &) = delete;

    // The decoded value, or empty text when the key is absent.
    QString value(QLatin1StringView key) const { return view(key).toString(); }
    // The same without a copy, valid while the query lives: a value without escapes is read
    // where it stands, one with escapes is decoded once.
    QStringView view(QLatin1StringView key) const;

private:
    struct Item {
        QStringView key;   // decoded
        QStringView value; // decoded unless escaped
        bool escaped;
    };
    QString mQuery; // the items are views into it or into mDecoded
    mutable QVarLengthArray<Item, 16> mItems;
    mutable QVarLengthArray<QString, 4> mDecoded;
};

// Where "://" begins in the link; -1 when it holds none.
qsizetype shareLinkSchemeEnd(QStringView link);

// text.toLower() == lowerName for a name in lower-case ASCII, without building the lower-cased
// text when the text is ASCII itself.
bool shareLinkLowerEquals(QStringView text, QLatin1StringView lowerName);
bool shareLinkLowerEquals(QStringView text, QStringView lowerName);

// Percent escapes decoded as UTF-8 (malformed bytes replaced); an escape without two hex digits
// stays as written.
QString shareLinkPercentDecoded(const QString &text);
QString shareLinkPercentDecoded(QStringView text);

// A link's fragment as a node name: "+" read as a blank, then percent-decoded.
QString shareLinkFragmentName(const QString &fragment);

// Base64 as share links write it: standard or URL-safe alphabet, padding optional, white space
// ignored. None when the text is no Base64.
std::optional<QByteArray> shareLinkBase64Decoded(const QString &text);

// The value of one hex digit, -1 for any other character.
int hexDigitValue(char c);

// v2rayN's vmess form: the JSON object Base64-encoded after "vmess://" (fragment and query cut
// off). None when the body is no Base64 or no JSON object.
std::optional<Json> vmessLinkDocument(const QString &link);
// The decoded bytes of that body, before they are read as JSON; none when it is no Base64.
std::optional<QByteArray> vmessLinkBytes(const QString &link);
