/*
 * Decodes the list in nested walks over one byte array: domainsByCategory walks the top level,
 * countryCode and domainRules each walk one entry, and domainRule walks one record. Each walk
 * reads a key with readVarint, takes the field if it wants it and otherwise calls skip to reach
 * the next key. Positions count from the start of the whole array, and geoSiteDelimited checks the
 * bounds of a wanted length-delimited field before its bytes are used. A fault comes back as
 * nullopt, and the caller decides what to keep.
 */
#include "geo_site_proto.h"

#include <QtCore/QStringDecoder>

#include <limits>

namespace GeoSiteProto {

namespace {

// A key is field number * 8 + wire type: 1 * 8 + 2 = 10, 2 * 8 + 2 = 18, 1 * 8 + 0 = 8. Equal keys
// are told apart only by the level being read, so each constant belongs to the walk of its own
// message.
constexpr quint64 siteEntryKey = 10;   // list field 1, length-delimited
constexpr quint64 codeKey = 10;        // site entry field 1, length-delimited
constexpr quint64 domainRecordKey = 18; // site entry field 2, length-delimited
constexpr quint64 domainTypeKey = 8;   // domain record field 1, varint
constexpr quint64 domainValueKey = 18; // domain record field 2, length-delimited

constexpr qsizetype pastAnyEnd = std::numeric_limits<qsizetype>::max();

struct GeoSiteSpan {
    qsizetype start;
    qsizetype end;
};

// pos + length; a sum beyond what a position can hold lies past every end.
qsizetype geoSiteEndOf(qsizetype pos, quint64 length) {
    // Compared by subtraction, since pos + length could overflow. From position 10 a length of 5
    // gives 15, while a length of 2^64 - 1 gives pastAnyEnd. pos must not be negative.
    if (length > quint64(pastAnyEnd - pos))
        return pastAnyEnd;
    return pos + qsizetype(length);
}

// Strict UTF-8: a fault gives none rather than replacement characters.
std::optional<QString> geoSiteUtf8(QByteArrayView bytes, qsizetype start, qsizetype end) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString does the decoding, so hasError() has a meaning only after it; auto
    // here would delay the decoding.
    QString text = decoder.decode(bytes.sliced(start, end - start));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Type 2 and every number not listed give "domain:". With type 3 and the value abc the rule is
// full:abc.
QString geoSitePrefix(quint64 type) {
    switch (type) {
    case 0:
        return QStringLiteral("keyword:");
    case 1:
        return QStringLiteral("regexp:");
    case 3:
        return QStringLiteral("full:");
    default:
        return QStringLiteral("domain:");
    }
}

} // namespace

// Seven bits per byte, lowest group first; a byte below 0x80 is the last. The bytes AC 02 give
// 0x2C + (2 << 7) = 300 with next = pos + 2.
std::optional<Varint> readVarint(QByteArrayView bytes, qsizetype pos) {
    if (pos < 0 || pos >= bytes.size())
        return std::nullopt;
    quint64 value = 0;
    // Ten groups of seven cover 64 bits; a tenth byte that still asks for more gives none.
    for (int i = 0; i < 10; ++i) {
        if (pos + i >= bytes.size())
            return std::nullopt;
        const auto byte = quint8(bytes[pos + i]);
        // At i == 9 the shift of 63 keeps only the lowest bit.
        value |= quint64(byte & 0x7f) << (7 * i);
        if (byte < 0x80)
            return Varint{value, pos + i + 1};
    }
    return std::nullopt;
}

namespace {

// The bounds of the length-delimited value at pos; none when the length cannot be read or the
// value runs past end or past the data.
std::optional<GeoSiteSpan> geoSiteDelimited(QByteArrayView bytes, qsizetype pos, qsizetype end) {
    const auto length = readVarint(bytes, pos);
    if (!length)
        return std::nullopt;
    const qsizetype valueEnd = geoSiteEndOf(length->next, length->value);
    if (valueEnd > end || valueEnd > bytes.size())
        return std::nullopt;
    return GeoSiteSpan{length->next, valueEnd};
}

} // namespace

std::optional<qsizetype> skip(QByteArrayView bytes, qsizetype pos, quint64 wireType, int depth) {
    switch (wireType) {
    case 0: {
        const auto varint = readVarint(bytes, pos);
        if (!varint)
            return std::nullopt;
        return varint->next;
    }
    case 1:
        return geoSiteEndOf(pos, 8);
    case 2: {
        const auto length = readVarint(bytes, pos);
        if (!length)
            return std::nullopt;
        return geoSiteEndOf(length->next, length->value);
    }
    case 3: {
        // Crafted data can nest groups without end; past the limit it counts as malformed.
        if (depth >= maxGroupDepth)
            return std::nullopt;
        while (true) {
            // A group cut off by the end of the data is not a fault here: the caller gets the end
            // as its position and its loop stops.
            if (pos >= bytes.size())
                return bytes.size();
            const auto key = readVarint(bytes, pos);
            if (!key)
                return std::nullopt;
            const quint64 innerType = key->value & 7;
            if (innerType == 4)
                return key->next;
            // Only nested groups raise depth; the walks start at 0, so 64 levels are read and the
            // 65th is refused.
            const auto next = skip(bytes, key->next, innerType, depth + 1);
            if (!next)
                return std::nullopt;
            pos = *next;
        }
    }
    case 4:
        return pos;
    case 5:
        return geoSiteEndOf(pos, 4);
    default:
        return std::nullopt;
    }
}

std::optional<QString> countryCode(QByteArrayView bytes, qsizetype start, qsizetype end) {
    qsizetype pos = start;
    while (true) {
        if (pos >= end || pos >= bytes.size())
            return std::nullopt;
        const auto key = readVarint(bytes, pos);
        if (!key)
            return std::nullopt;
        if (key->value == codeKey) {
            const auto value = geoSiteDelimited(bytes, key->next, end);
            if (!value)
                return std::nullopt;
            return geoSiteUtf8(bytes, value->start, value->end);
        }
        const auto next = skip(bytes, key->next, key->value & 7);
        if (!next)
            return std::nullopt;
        pos = *next;
    }
}

QStringList domainRules(QByteArrayView bytes, qsizetype start, qsizetype end) {
    QStringList rules;
    qsizetype pos = start;
    while (pos < end && pos < bytes.size()) {
        const auto key = readVarint(bytes, pos);
        if (!key)
            return rules;
        if (key->value == domainRecordKey) {
            const auto record = geoSiteDelimited(bytes, key->next, end);
            if (!record)
                return rules;
            // A record without a usable rule is left out and the walk goes on; only an unreadable
            // key, length or skipped field ends it.
            if (auto rule = domainRule(bytes, record->start, record->end))
                rules.append(std::move(*rule));
            pos = record->end;
            continue;
        }
        const auto next = skip(bytes, key->next, key->value & 7);
        if (!next)
            return rules;
        pos = *next;
    }
    return rules;
}

std::optional<QString> domainRule(QByteArrayView bytes, qsizetype start, qsizetype end) {
    // A record that carries no type field counts as type 0, keyword. If a field is repeated, the
    // last one wins.
    quint64 type = 0;
    std::optional<QString> value;
    if (start >= end)
        return std::nullopt;
    qsizetype pos = start;
    while (pos < end) {
        if (pos >= bytes.size())
            return std::nullopt;
        const auto key = readVarint(bytes, pos);
        if (!key)
            return std::nullopt;
        if (key->value == domainValueKey) {
            const auto field = geoSiteDelimited(bytes, key->next, end);
            if (!field)
                return std::nullopt;
            // Text that is not UTF-8 leaves value unset, which drops the record at the end unless
            // a later value field replaces it.
            value = geoSiteUtf8(bytes, field->start, field->end);
            pos = field->end;
        } else if (key->value == domainTypeKey) {
            const auto varint = readVarint(bytes, key->next);
            if (!varint)
                return std::nullopt;
            type = varint->value;
            pos = varint->next;
        } else {
            const auto next = skip(bytes, key->next, key->value & 7);
            if (!next)
                return std::nullopt;
            pos = *next;
        }
    }
    if (!value || value->isEmpty())
        return std::nullopt;
    return geoSitePrefix(type) + *value;
}

DomainMap domainsByCategory(QByteArrayView bytes) {
    DomainMap map;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const auto key = readVarint(bytes, pos);
        if (!key)
            break;
        if (key->value == siteEntryKey) {
            // A truncated file: keep what was whole.
            const auto entry = geoSiteDelimited(bytes, key->next, bytes.size());
            if (!entry)
                break;
            if (const auto code = countryCode(bytes, entry->start, entry->end)) {
                QStringList rules = domainRules(bytes, entry->start, entry->end);
                // An entry without rules adds no key. insert replaces, so of two codes that differ
                // only in letter case the later entry stays.
                if (!rules.isEmpty())
                    map.insert(code->toLower(), std::move(rules));
            }
            pos = entry->end;
            continue;
        }
        const auto next = skip(bytes, key->next, key->value & 7);
        if (!next)
            break;
        pos = *next;
    }
    return map;
}

} // namespace GeoSiteProto
