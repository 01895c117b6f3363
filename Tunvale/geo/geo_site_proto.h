#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Reads a geosite list (the Xray core's geosite.dat, protocol-buffer wire format) into the
// domain rules of each category, in the core's routing syntax ("domain:", "full:", "keyword:",
// "regexp:" followed by the value). A hand-written decoder: no schema, no protobuf library; it
// reads only the fields it needs and steps over the others by wire type. Malformed or truncated
// data ends the read where the fault is and keeps what came before; nothing here throws or reads
// outside the bytes.
namespace GeoSiteProto {

// Category code (lower case) to its rules in file order; never holds an empty list.
using DomainMap = QHash<QString, QStringList>;

// Groups (wire type 3) nest at most this deep; deeper data counts as malformed.
inline constexpr int maxGroupDepth = 64;

DomainMap domainsByCategory(QByteArrayView bytes);

// The steps of the read, on positions into the whole byte array; exposed for tests.
struct Varint {
    quint64 value = 0;
    qsizetype next = 0; // the position behind the varint
};
std::optional<Varint> readVarint(QByteArrayView bytes, qsizetype pos);
// The position behind a field's content, given the position behind its key. Not compared with
// the end of the data: callers stop once a position reaches or passes the end of their message.
std::optional<qsizetype> skip(QByteArrayView bytes, qsizetype pos, quint64 wireType, int depth = 0);
std::optional<QString> countryCode(QByteArrayView bytes, qsizetype start, qsizetype end);
QStringList domainRules(QByteArrayView bytes, qsizetype start, qsizetype end);
std::optional<QString> domainRule(QByteArrayView bytes, qsizetype start, qsizetype end);

} // namespace GeoSiteProto
