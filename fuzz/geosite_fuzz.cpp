// Fuzz entry for the geosite reader: geosite.dat comes from a download or a copy and is read at
// every tunnel start. Besides crashes, stack exhaustion and sanitizer reports, a broken promise
// is a finding: no category holds an empty list, every rule carries one of the four prefixes
// and a value, and reading from any position never fails the stepping functions' bounds.

#include "geo_site_proto.h"

#include <QtCore/QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void geositeFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

bool geositeFuzzRuleIsWellFormed(const QString &rule) {
    for (const char *prefix : {"domain:", "full:", "keyword:", "regexp:"}) {
        const QLatin1String p(prefix);
        if (rule.startsWith(p))
            return rule.size() > p.size();
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const GeoSiteProto::DomainMap map = GeoSiteProto::domainsByCategory(bytes);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        geositeFuzzCheck(!it.value().isEmpty());
        for (const QString &rule : it.value())
            geositeFuzzCheck(geositeFuzzRuleIsWellFormed(rule));
    }
    // The steps on their own, from a position inside the data and one past it.
    for (const qsizetype pos : {qsizetype(size / 2), qsizetype(size)}) {
        if (const auto varint = GeoSiteProto::readVarint(bytes, pos))
            geositeFuzzCheck(varint->next > pos && varint->next <= bytes.size());
        for (quint64 wireType = 0; wireType < 8; ++wireType)
            (void)GeoSiteProto::skip(bytes, pos, wireType);
        (void)GeoSiteProto::domainRules(bytes, pos, bytes.size());
        (void)GeoSiteProto::countryCode(bytes, 0, pos);
    }
    return 0;
}
