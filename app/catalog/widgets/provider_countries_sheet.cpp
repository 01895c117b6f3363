/*
 * Shows a provider's countries in a modal sheet, grouped under continent titles. The groups are
 * worked out first, and with none of them no sheet opens. Otherwise the content widget is built
 * from a copy of the groups: a header with a close button above a scrolling list. The close button
 * waits for its haptic and then finishes the route, while the caller's coroutine waits on the
 * sheet.
 */
#include "catalog/widgets/provider_countries_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_helpers.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {
constexpr double kCountriesSheetMaxHeight = 0.9;

class ProviderCountriesSheetContent : public QWidget {
public:
    explicit ProviderCountriesSheetContent(const QList<ContinentGroup> &groups) {
        setObjectName(QStringLiteral("providerCountriesSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 12, 16);
        column->setSpacing(8);

        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        auto *title = new KitLabel(QStringLiteral("Страны провайдера"), &AppTypography::sheetTitle);
        title->setObjectName(QStringLiteral("providerCountriesTitle"));
        header->addWidget(title, 1);
        auto *close = new KitIconButton(AppIcon::Close, KitColor::TextSecondary);
        close->setObjectName(QStringLiteral("providerCountriesClose"));
        close->setToolTip(QStringLiteral("Закрыть"));
        connect(close, &QAbstractButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("ProviderCountriesSheet.close"), closeAfterHaptic()); });
        header->addWidget(close);
        column->addLayout(header);

        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("providerCountriesList"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The body follows the viewport's width, so long country names wrap instead of running out
        // sideways, where there is no scroll bar.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Neither the viewport nor the body fills its background, so the sheet's surface colour
        // shows behind the list.
        scroll->viewport()->setAutoFillBackground(false);
        auto *body = new QWidget;
        body->setAutoFillBackground(false);
        auto *list = new QVBoxLayout(body);
        // These 8 px and the column's right margin of 12 add up to 20, matching the left margin.
        list->setContentsMargins(0, 0, 8, 0);
        list->setSpacing(0);
        for (int g = 0; g < groups.size(); ++g) {
            const ContinentGroup &group = groups.at(g);
            // The gap goes before each group except the first, so the list has no empty space at
            // its top.
            if (g > 0)
                list->addSpacing(16);
            auto *groupTitle =
                new KitLabel(group.title, KitLabel::style(FontRole::Text, 14, 700, KitColor::TextPrimary));
            groupTitle->setObjectName(QStringLiteral("providerCountriesGroupTitle"));
            list->addWidget(groupTitle);
            list->addSpacing(6);
            for (const QString &country : group.countries) {
                auto *name = new KitLabel(country, KitLabel::style(FontRole::Text, 15, 400, KitColor::TextPrimary));
                name->setObjectName(QStringLiteral("providerCountriesName"));
                name->setWordWrap(true);
                name->setContentsMargins(0, 3, 0, 3);
                list->addWidget(name);
            }
        }
        // Takes up the spare height, which keeps a short list at the top instead of spreading its
        // rows.
        list->addStretch(1);
        scroll->setWidget(body);
        column->addWidget(scroll, 1);
    }

private:
    QCoro::Task<> closeAfterHaptic() {
        // The sheet can be destroyed while the haptic is awaited, for instance when it is
        // dismissed another way. The guard is made before the wait and checked after it, so a dead
        // widget is not used.
        WidgetGuard guard(this);
        co_await AppHaptics::uiDismissTap();
        if (guard)
            Navigator::finish(this);
    }
};

} // namespace

QList<ContinentGroup> providerCountriesSheetGroups(const CatalogProvider &provider) {
    const QStringList names = providerCountryLabelsForDisplay(provider);
    QList<ContinentGroup> groups = providerCountriesByContinent(names);
    // When there are names but no continent group came back, they are listed sorted under one
    // general title. A provider without names yields an empty list.
    if (groups.isEmpty() && !names.isEmpty()) {
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end()); // UTF-16 code units, no locale
        groups.append(ContinentGroup{sorted, QStringLiteral("Страны")});
    }
    return groups;
}

// The provider is taken by value, so the coroutine holds its own copy and does not depend on the
// caller's object while suspended.
QCoro::Task<> showProviderCountriesSheet(QWidget *context, CatalogProvider provider) {
    const QList<ContinentGroup> groups = providerCountriesSheetGroups(provider);
    if (groups.isEmpty())
        co_return;
    // The groups are captured by copy, so the builder does not refer to this coroutine's local
    // variables.
    ModalContent content = [groups] { return new ProviderCountriesSheetContent(groups); };
    RouteOptions options;
    options.name = kProviderCountriesSheet;
    options.showDragHandle = true;
    options.maxHeightFactor = kCountriesSheetMaxHeight;
    options.surfaceColor = KitColor::Surface;
    // Resumes once showSheet completes; its result is not used.
    co_await showSheet<bool>(context, std::move(content), std::move(options));
}
