#pragma once

#include "legal/legal_catalog.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

// The list of every legal document, one tile an entry of LegalCatalog::entries(): a tile opens
// its document page, the last one Apple's licence page.
//
// Objects tests find: "legalHubScreen", "legalHubList", and one SettingsNavTile an entry named
// "legalHubTile<index>" (from 0), beneath a KitPageBar.
class LegalHubScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRouteName = QStringLiteral("legal_hub");
    static inline const QString kTitle = QStringLiteral("Юридические документы");

    explicit LegalHubScreen(QWidget *parent = nullptr);

    // Pushes the hub on the navigator of context; completes when it has closed.
    static QCoro::Task<> open(QWidget *context);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openEntry(const LegalCatalogEntry &entry);
};
