/*
 * Asks what to do with one subscription and hands the choice back to the awaiting coroutine as a
 * short string. A builder lambda makes the column of rows, and each row carries its own answer. A
 * click finishes the route the row sits in with that answer, and the co_await then yields it.
 * Nothing here refreshes, copies or deletes: the caller has to map the answer to work.
 */
#include "vpn/widgets/vpn_sub_actions_sheet.h"

#include "vpn/vpn_shield_palette.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtWidgets/QBoxLayout>

#include <utility>

namespace {

// One row of the sheet: an icon and a label in the shield's colours; a tap closes the sheet
// with value.
class VpnSubActionRow : public Pressable {
public:
    VpnSubActionRow(uint icon, const QString &text, VpnRole colour, VpnRole iconColour, QString value, const char *name)
        : mValue(std::move(value)) {
        setObjectName(QString::fromUtf8(name));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(14);
        row->addWidget(new KitIcon(icon, 20, vpnShieldColor(iconColour)));
        row->addWidget(new KitLabel(text, vpnShieldTextStyle(15, colour)), 1);
        // The row passes itself, so it needs no pointer to the sheet or its route. The answer is a
        // QString because the sheet is awaited as showSheet<QString>; keep the two types in step.
        connect(this, &Pressable::clicked, this, [this] { Navigator::finish(this, mValue); });
    }

private:
    QString mValue;
};

} // namespace

QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context, QString title) {
    // Captures title by copy, so the builder does not depend on the parameter's lifetime. The
    // sheet it returns has no parent yet; its rows belong to it through the layout.
    ModalContent content = [title] {
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("vpnSubActionsSheet"));
        sheet->setAccessibleName(QStringLiteral("Подписка «%1»").arg(title));
        auto *column = new QVBoxLayout(sheet);
        // No side margins: each row reaches the sheet's edges, so a tap there still hits it, and
        // brings its own inset of 20.
        column->setContentsMargins(0, 8, 0, 16);
        column->setSpacing(0);
        column->addWidget(new VpnSubActionRow(AppIcon::Refresh, QStringLiteral("Обновить подписку"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("refresh"), "vpnSubActionRefresh"));
        column->addWidget(new VpnSubActionRow(AppIcon::Copy, QStringLiteral("Копировать URL"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("url"), "vpnSubActionUrl"));
        column->addWidget(new VpnSubActionRow(AppIcon::Trash, QStringLiteral("Удалить"), VpnRole::danger, VpnRole::danger,
                                              QStringLiteral("delete"), "vpnSubActionDelete"));
        return sheet;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(kVpnSubActionsSheet);
    options.surfaceColor = vpnShieldColor(VpnRole::surfaceHigh);
    options.cornerRadius = 20;
    co_return co_await showSheet<QString>(context, std::move(content), std::move(options));
}
