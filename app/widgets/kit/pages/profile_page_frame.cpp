#include "widgets/kit/pages/profile_page_frame.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

namespace {

} // namespace

CatalogTabHeader *profilePageHeader(QWidget *page, const QString &title, const QString &subtitle) {
    auto *header = new CatalogTabHeader(title, subtitle);
    header->setObjectName(QStringLiteral("profilePageHeader"));
    header->setIncludeTopInset(true);
    header->setShowBottomBorder(true);
    auto *back = new KitIconButton(AppIcon::Back, KitColor::TextPrimary);
    back->setObjectName(QStringLiteral("profilePageBack"));
    back->setAccessibleName(QStringLiteral("Назад"));
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { Navigator::finish(page); });
    header->setLeading(back);
    return header;
}

QScrollArea *profilePageScroll(QWidget *content, const QString &objectName) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

void popProfilePagesToShell(QWidget *page) {
    Navigator *navigator = Navigator::maybeOf(page);
    if (!navigator) {
        qCWarning(lcKit) << "profile page: no navigator to return to the shell";
        return;
    }
    // The pop goes on when the page itself has been popped by it.
    runGuarded(navigator, QStringLiteral("profile page: back to the shell"), navigator->popToFirst());
}
