#pragma once

#include "legal/legal_catalog.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitButton;
class KitPageBar;
class LegalMarkdownView;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One legal document: read from its asset when the page opens, cleaned up by LegalMarkdown,
// shown under a card of its version, date and operator lines, with a bar at the bottom that
// opens the same document on the web site. A progress indicator while it loads; "Не удалось
// загрузить документ." when the asset cannot be read. Nothing is cached: every page reads anew.
//
// Objects tests find: "legalDocumentScreen", "legalDocumentLoading", "legalDocumentError",
// "legalDocumentScroll", "legalMetaCard", "legalMetaChip" (one a line, the line its accessible
// name), "legalMarkdownView", "legalWebBar", "legalWebButton"; the top bar is a KitPageBar.
class LegalDocumentScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRouteName = QStringLiteral("legal_document");
    static inline const QString kErrorText = QStringLiteral("Не удалось загрузить документ.");

    explicit LegalDocumentScreen(LegalDocumentKind kind, QWidget *parent = nullptr);

    // Pushes the page for kind on the navigator of context; completes when it has closed.
    static QCoro::Task<> open(QWidget *context, LegalDocumentKind kind);

    LegalDocumentKind kind() const { return mKind; }
    // "Веб-версия на " and the web site's host.
    static QString webButtonLabel();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildLoading();
    QWidget *buildError();
    QWidget *buildContent();
    void showDocument(const LegalPreparedDocument &document);
    void showError();
    void openWebVersion();

    LegalDocumentKind mKind;
    KitPageBar *mBar;
    QStackedWidget *mBody;
    QWidget *mLoading = nullptr;
    QWidget *mError = nullptr;
    QWidget *mContent = nullptr;
    QVBoxLayout *mColumn = nullptr;
    LegalMarkdownView *mMarkdown = nullptr;
    KitButton *mWebButton = nullptr;
};
