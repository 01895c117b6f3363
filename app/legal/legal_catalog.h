#pragma once

#include "legal/legal_markdown.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// The legal documents the application carries, in the hub's order of kinds.
enum class LegalDocumentKind {
    privacy,
    termsOfService,
    refund,
    termsSummary,
    mailServiceOffer,
    dataDeletion,
    dataSafety,
    dataProcessingSecurity,
    deleteAccount,
    support,
};

// What a hub entry opens: a document page, or Apple's licence page.
enum class LegalCatalogAction { inApp, appleEula };

struct LegalCatalogEntry {
    uint icon = 0; // a code point of the icon font
    QString title;
    QString subtitle;
    std::optional<LegalDocumentKind> kind; // none for appleEula
    LegalCatalogAction action = LegalCatalogAction::inApp;
};

// Assets, titles and web addresses of the legal documents, and the hub's entries.
class LegalCatalog {
public:
    LegalCatalog() = delete;

    // Every kind, in declaration order.
    static QList<LegalDocumentKind> kinds();
    // The asset's path in the application's bundle, e.g. "assets/legal/privacy_ru.md".
    static QString assetPath(LegalDocumentKind kind);
    // The page's title, also the heading the clean-up drops from the document.
    static QString title(LegalDocumentKind kind);
    // The path on the web site, e.g. "/privacy.html".
    static QString webPath(LegalDocumentKind kind);
    // https on the Russian-language web site's host, with webPath.
    static QUrl webUrl(LegalDocumentKind kind);
    // The host of the web site's Russian-language version (a setting of the build).
    static QString webHost();

    // The hub's eleven entries, in order.
    static const QList<LegalCatalogEntry> &entries();

    // The domain of Apple's web site (a setting of the build) and its standard licence page.
    static QString appleWebDomain();
    static QUrl appleEulaUrl();

    // Reads the kind's asset and prepares it with its title. Completes from the event loop, never
    // at once; fails with a FormatException when the asset is missing or unreadable.
    static QCoro::Task<LegalPreparedDocument> load(LegalDocumentKind kind);

    // Where assets are read from: the application's resources (":/") unless a test points it at a
    // folder of its own; an empty root restores the resources.
    static QString assetRoot();
    static void setAssetRootForTesting(const QString &root);
};
