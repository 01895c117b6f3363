#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// A first message the user can start a conversation with; the body names the provider through
// the placeholder "{provider}".
struct SupportMessageTemplate {
    QString id;
    QString title;
    QString body;

    bool operator==(const SupportMessageTemplate &) const = default;

    // The body with every "{provider}" replaced by providerName.
    QString bodyForProvider(const QString &providerName) const;
};

class SupportMessageTemplates {
public:
    // The five templates, in the order the new-ticket choices show them.
    static const QList<SupportMessageTemplate> &all();
    // The template of the id (trimmed, compared exactly); none for another id.
    static std::optional<SupportMessageTemplate> byId(const QString &id);
};
