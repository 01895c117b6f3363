/*
 * Brings app-scheme and web links to one shape, a segment list of "l", version and page path plus
 * the query, and then matches that list against fixed rules to build an intent. parse() runs the
 * steps in order: refusal, normalize(), parsePath(). A link that fails a step gives nullptr, so
 * callers need only one check.
 */
#include "deeplink/deep_link_router.h"

#include "config/build_settings.h"
#include "utils/deep_link_query.h"
#include "link_receiver/link_receiver.h"

namespace {

struct NormalizedLink {
    QStringList segments;
    DeepLinkQuery query;
};

std::optional<NormalizedLink> normalize(const QUrl &link) {
    const QString scheme = link.scheme().toLower();
    const QString host = link.host().toLower();
    if (scheme == QLatin1String("thepelora")) {
        if (host != QLatin1String("catalog"))
            return std::nullopt;
        NormalizedLink n;
        n.segments << QStringLiteral("l") << QStringLiteral("v2") << QStringLiteral("catalog");
        const QStringList own = deepLinkPathSegments(link);
        // An empty segment would make the list longer, and the bare catalogue rule, which wants
        // exactly one page segment, would miss.
        for (const QString &segment : own) {
            if (!segment.isEmpty())
                n.segments << segment;
        }
        n.query = DeepLinkQuery::of(link);
        return n;
    }
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        const QString site = QString::fromLatin1(BuildSettings::webSiteHost).toLower();
        if (host != site && host != QStringLiteral("www.") + site)
            return std::nullopt;
        // Tested on the encoded path, so an escaped slash as in /l%2Fv2 does not pass for a
        // separator.
        if (!link.path(QUrl::FullyEncoded).startsWith(QLatin1String("/l/")))
            return std::nullopt;
        return NormalizedLink{deepLinkPathSegments(link), DeepLinkQuery::of(link)};
    }
    return std::nullopt;
}

// "v3" and "3" both give 3; text that is no number once its first "v" is removed counts as version
// 2.
int linkVersion(QString text) {
    const qsizetype v = text.indexOf(QLatin1Char('v'));
    if (v >= 0)
        text.remove(v, 1);
    bool ok = false;
    const int version = text.toInt(&ok);
    return ok ? version : 2;
}

CatalogDeepLinkIntentPtr parsePath(const QStringList &s, const DeepLinkQuery &q) {
    if (s.size() < 3 || s[0] != QLatin1String("l"))
        return nullptr;
    const int version = linkVersion(s[1]);

    // The short name wins by being present, even with a blank value; the utm_ name is read only
    // when it is absent.
    const auto campaign = q.contains(QStringLiteral("campaign")) ? q.value(QStringLiteral("campaign"))
                                                                  : q.value(QStringLiteral("utm_campaign"));
    const auto ref = q.contains(QStringLiteral("ref")) ? q.value(QStringLiteral("ref"))
                                                       : q.value(QStringLiteral("utm_source"));

    if (version >= 3 && s[2] == QLatin1String("gamification"))
        return std::make_shared<const GamificationDeepLink>(campaign, ref);
    // Gamification is matched from version 3 upwards; the rules below hold for version 2 alone.
    if (version != 2)
        return nullptr;

    // Rules that test for an exact size reject extra segments, those with >= ignore them:
    // filters/x matches nothing, while invite/abc/x gives abc.
    const QStringList r = s.mid(2);
    const auto is = [&r](qsizetype i, const char *word) { return r.size() > i && r[i] == QLatin1String(word); };

    if (r.size() == 1 && is(0, "catalog"))
        return std::make_shared<const CatalogTabDeepLink>(campaign, ref);
    if (r.size() >= 3 && is(0, "catalog") && is(1, "provider"))
        return std::make_shared<const ProviderDeepLink>(r[2], campaign, ref);
    if (r.size() >= 3 && is(0, "catalog") && is(1, "tariff")) {
        const auto providerId = q.contains(QStringLiteral("providerId")) ? q.value(QStringLiteral("providerId"))
                                                                          : q.value(QStringLiteral("provider"));
        return std::make_shared<const TariffDeepLink>(r[2], providerId, campaign, ref);
    }
    if (r.size() >= 2 && is(0, "catalog") && is(1, "compare")) {
        QStringList ids;
        // Blank pieces do not use up the limit of three: "a,,b,c,d" gives a, b, c. Without ids the
        // intent is still built, with an empty list.
        const QStringList pieces = q.value(QStringLiteral("ids")).value_or(QString()).split(QLatin1Char(','));
        for (const QString &piece : pieces) {
            const QString id = piece.trimmed();
            if (!id.isEmpty() && ids.size() < 3)
                ids << id;
        }
        return std::make_shared<const CompareDeepLink>(ids, campaign, ref);
    }
    // Only the exact value "0" turns extended off; a missing parameter leaves it on.
    if (r.size() == 1 && is(0, "filters"))
        return std::make_shared<const FiltersDeepLink>(q.value(QStringLiteral("extended")) != QStringLiteral("0"),
                                                       campaign, ref);
    if (r.size() >= 2 && is(0, "profile") && is(1, "activity"))
        return std::make_shared<const ProfileActivityDeepLink>(campaign, ref);
    if (r.size() == 1 && is(0, "support"))
        return std::make_shared<const SupportDeepLink>(q.value(QStringLiteral("providerId")),
                                                       q.value(QStringLiteral("ticketId")), campaign, ref);
    if (r.size() >= 2 && is(0, "ref"))
        return std::make_shared<const RefDeepLink>(r[1], campaign, ref);
    if (r.size() >= 2 && is(0, "invite"))
        return std::make_shared<const InviteDeepLink>(r[1], campaign, ref);
    return nullptr;
}

} // namespace

CatalogDeepLinkIntentPtr DeepLinkRouter::parse(const QUrl &link) {
    // Its ids would carry the control character on into the stores and screens.
    if (linkRefusal(link))
        return nullptr;
    const auto normalized = normalize(link);
    if (!normalized)
        return nullptr;
    return parsePath(normalized->segments, normalized->query);
}
