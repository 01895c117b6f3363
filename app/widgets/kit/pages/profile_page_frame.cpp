/*
 * Builds two ready-made parts of a page, a header whose back button is bound to that page and a
 * scroller for its content; the caller places both.
 */
#include "widgets/kit/pages/profile_page_frame.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtWidgets/QScrollArea>

CatalogTabHeader *profilePageHeader(QWidget *page, const QString &title, const QString &subtitle) {
    auto *header = new CatalogTabHeader(title, subtitle);
    header->setObjectName(QStringLiteral("profilePageHeader"));
    header->setIncludeTopInset(true);
    header->setShowBottomBorder(true);
    auto *back = new KitIconButton(AppIcon::Back, KitColor::TextPrimary);
    back->setObjectName(QStringLiteral("profilePageBack"));
    back->setAccessibleName(QStringLiteral("Назад"));
    // page is also the connection's context: once it is destroyed, a click no longer runs the
    // lambda with a dangling pointer.
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { Navigator::finish(page); });
    header->setLeading(back);
    return header;
}

QScrollArea *profilePageScroll(QWidget *content, const QString &objectName) { return kitVerticalScroll(content, objectName); }
