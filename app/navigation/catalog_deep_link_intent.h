/*
 * Models a catalogue link as one small class per destination, over a common base that carries
 * campaign and ref. The concrete class itself says where the link leads, and its constructor fixes
 * the data for the object's lifetime. Comparison goes through the base's public operator==, which
 * calls the protected sameFields of the concrete class; describeDeepLinkIntent gives the matching
 * text form.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

// What a catalogue link asks for. Intents are immutable values shared as
// shared_ptr<const ...>; consumers tell the kinds apart with dynamic_cast.
class CatalogDeepLinkIntent {
public:
    // A virtual member makes the hierarchy polymorphic, which dynamic_cast and the typeid test in
    // operator== depend on.
    virtual ~CatalogDeepLinkIntent() = default;

    // Const members remove the assignment operators and turn a move of an intent into a copy of
    // its fields, so a changed intent has to be built anew.
    const std::optional<QString> campaign;
    const std::optional<QString> ref;

    // Same kind and same fields.
    bool operator==(const CatalogDeepLinkIntent &other) const;

protected:
    // Inside the brackets the names mean the parameters, outside them the members, so each
    // parameter is moved into the member of the same name.
    CatalogDeepLinkIntent(std::optional<QString> campaign, std::optional<QString> ref)
        : campaign(std::move(campaign)), ref(std::move(ref)) {}
    // Called by operator== after it has matched the concrete types, so an override may static_cast
    // other to its own class. campaign and ref are already compared by then and need no second
    // look.
    virtual bool sameFields(const CatalogDeepLinkIntent &other) const = 0;
};

using CatalogDeepLinkIntentPtr = std::shared_ptr<const CatalogDeepLinkIntent>;

class CatalogTabDeepLink final : public CatalogDeepLinkIntent {
public:
    explicit CatalogTabDeepLink(std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)) {}

protected:
    // Nothing is left to compare once the type, campaign and ref have matched.
    bool sameFields(const CatalogDeepLinkIntent &) const override { return true; }
};

class ProviderDeepLink final : public CatalogDeepLinkIntent {
public:
    // explicit keeps a plain QString from turning into an intent unnoticed.
    explicit ProviderDeepLink(QString providerId, std::optional<QString> campaign = {},
                              std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), providerId(std::move(providerId)) {}

    const QString providerId;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class TariffDeepLink final : public CatalogDeepLinkIntent {
public:
    // The optional arguments share one type, so the compiler does not catch a wrong order: the
    // second is providerId here but campaign in ProviderDeepLink.
    explicit TariffDeepLink(QString tariffId, std::optional<QString> providerId = {},
                            std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), tariffId(std::move(tariffId)),
          providerId(std::move(providerId)) {}

    const QString tariffId;
    // May be absent; buildShareUrl then leaves the parameter out, as it does for an empty text.
    const std::optional<QString> providerId;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class CompareDeepLink final : public CatalogDeepLinkIntent {
public:
    // At most three non-empty ids (the router guarantees it).
    explicit CompareDeepLink(QStringList ids, std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), ids(std::move(ids)) {}

    // Order is part of the value: operator== treats the same ids in another order as a different
    // intent.
    const QStringList ids;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class FiltersDeepLink final : public CatalogDeepLinkIntent {
public:
    // extended has no default, so the caller has to choose it.
    explicit FiltersDeepLink(bool extended, std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), extended(extended) {}

    const bool extended;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class ProfileActivityDeepLink final : public CatalogDeepLinkIntent {
public:
    explicit ProfileActivityDeepLink(std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)) {}

protected:
    bool sameFields(const CatalogDeepLinkIntent &) const override { return true; }
};

class SupportDeepLink final : public CatalogDeepLinkIntent {
public:
    // Either id may be left out without the other. To set ticketId alone, pass an empty optional
    // first, since a single argument is taken as providerId.
    explicit SupportDeepLink(std::optional<QString> providerId = {}, std::optional<QString> ticketId = {},
                             std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), providerId(std::move(providerId)),
          ticketId(std::move(ticketId)) {}

    const std::optional<QString> providerId;
    const std::optional<QString> ticketId;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class RefDeepLink final : public CatalogDeepLinkIntent {
public:
    explicit RefDeepLink(QString code, std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), code(std::move(code)) {}

    // Separate from the inherited ref: both can be set on one link, as in RefDeepLink(code=c,
    // campaign=null, ref=r).
    const QString code;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class InviteDeepLink final : public CatalogDeepLinkIntent {
public:
    explicit InviteDeepLink(QString token, std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)), token(std::move(token)) {}

    const QString token;

protected:
    bool sameFields(const CatalogDeepLinkIntent &other) const override;
};

class GamificationDeepLink final : public CatalogDeepLinkIntent {
public:
    // With no arguments both values are absent, and two such intents compare equal.
    explicit GamificationDeepLink(std::optional<QString> campaign = {}, std::optional<QString> ref = {})
        : CatalogDeepLinkIntent(std::move(campaign), std::move(ref)) {}

protected:
    bool sameFields(const CatalogDeepLinkIntent &) const override { return true; }
};

// "ProviderDeepLink(providerId=p1, campaign=x, ref=null)": for logs and test failure messages.
QString describeDeepLinkIntent(const CatalogDeepLinkIntent *intent);
