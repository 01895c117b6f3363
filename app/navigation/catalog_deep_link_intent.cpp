/*
 * Compares catalogue link intents by value and turns them into one line of text. Equality has two
 * stages: the base operator matches the concrete type and the shared campaign and ref, then hands
 * over to the virtual sameFields for what the concrete class adds. describeDeepLinkIntent finds
 * the concrete class with a chain of dynamic_casts instead. The compiler makes a new concrete kind
 * supply sameFields, but nothing forces a branch in that chain.
 */
#include "navigation/catalog_deep_link_intent.h"

#include <typeinfo>

// The typeid test has to stay first: && stops at a mismatch, so sameFields runs only when both
// objects have the same concrete type, which its static_casts rely on. An absent campaign is not
// equal to a present but empty one, because std::optional compares presence before content.
bool CatalogDeepLinkIntent::operator==(const CatalogDeepLinkIntent &other) const {
    return typeid(*this) == typeid(other) && campaign == other.campaign && ref == other.ref && sameFields(other);
}

bool ProviderDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    return providerId == static_cast<const ProviderDeepLink &>(other).providerId;
}

bool TariffDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    const auto &o = static_cast<const TariffDeepLink &>(other);
    return tariffId == o.tariffId && providerId == o.providerId;
}

bool CompareDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    // Order counts in a list comparison: a,b does not equal b,a.
    return ids == static_cast<const CompareDeepLink &>(other).ids;
}

bool FiltersDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    return extended == static_cast<const FiltersDeepLink &>(other).extended;
}

bool SupportDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    const auto &o = static_cast<const SupportDeepLink &>(other);
    return providerId == o.providerId && ticketId == o.ticketId;
}

bool RefDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    return code == static_cast<const RefDeepLink &>(other).code;
}

bool InviteDeepLink::sameFields(const CatalogDeepLinkIntent &other) const {
    return token == static_cast<const InviteDeepLink &>(other).token;
}

namespace {

QString opt(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

} // namespace

QString describeDeepLinkIntent(const CatalogDeepLinkIntent *intent) {
    if (!intent)
        return QStringLiteral("none");
    QStringList fields;
    QString kind;
    // The kinds are final siblings, so at most one cast succeeds and the order of the branches
    // does not matter.
    if (dynamic_cast<const CatalogTabDeepLink *>(intent)) {
        kind = QStringLiteral("CatalogTabDeepLink");
    } else if (auto p = dynamic_cast<const ProviderDeepLink *>(intent)) {
        kind = QStringLiteral("ProviderDeepLink");
        fields << QStringLiteral("providerId=") + p->providerId;
    } else if (auto t = dynamic_cast<const TariffDeepLink *>(intent)) {
        kind = QStringLiteral("TariffDeepLink");
        fields << QStringLiteral("tariffId=") + t->tariffId << QStringLiteral("providerId=") + opt(t->providerId);
    } else if (auto c = dynamic_cast<const CompareDeepLink *>(intent)) {
        kind = QStringLiteral("CompareDeepLink");
        fields << QStringLiteral("ids=[") + c->ids.join(QLatin1Char(',')) + QLatin1Char(']');
    } else if (auto f = dynamic_cast<const FiltersDeepLink *>(intent)) {
        kind = QStringLiteral("FiltersDeepLink");
        fields << QStringLiteral("extended=") + (f->extended ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (dynamic_cast<const ProfileActivityDeepLink *>(intent)) {
        kind = QStringLiteral("ProfileActivityDeepLink");
    } else if (auto s = dynamic_cast<const SupportDeepLink *>(intent)) {
        kind = QStringLiteral("SupportDeepLink");
        fields << QStringLiteral("providerId=") + opt(s->providerId) << QStringLiteral("ticketId=") + opt(s->ticketId);
    } else if (auto r = dynamic_cast<const RefDeepLink *>(intent)) {
        kind = QStringLiteral("RefDeepLink");
        fields << QStringLiteral("code=") + r->code;
    } else if (auto i = dynamic_cast<const InviteDeepLink *>(intent)) {
        kind = QStringLiteral("InviteDeepLink");
        fields << QStringLiteral("token=") + i->token;
    } else if (dynamic_cast<const GamificationDeepLink *>(intent)) {
        kind = QStringLiteral("GamificationDeepLink");
    } else {
        // A kind with no branch above still gets its campaign and ref printed, under the base
        // class name.
        kind = QStringLiteral("CatalogDeepLinkIntent");
    }
    // Added last for every kind, so the brackets are never empty: a tariff t1 with ref r gives
    // TariffDeepLink(tariffId=t1, providerId=null, campaign=null, ref=r).
    fields << QStringLiteral("campaign=") + opt(intent->campaign) << QStringLiteral("ref=") + opt(intent->ref);
    return kind + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}
