/*
 * Paints and wires the free-standing entry tile, and hands web addresses to the system after a
 * haptic.
 */
#include "profile/widgets/settings_tiles.h"

#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/url_launcher.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>

namespace {

constexpr qreal kSettingsTileRadius = 12;
constexpr qreal kSettingsTileHairline = 0.5;

} // namespace

SettingsNavTile::SettingsNavTile(uint icon, const QString &title, const QString &subtitle, QWidget *parent)
    : KitListTile(title, subtitle, parent) {
    setObjectName(QStringLiteral("settingsNavTile"));
    titleLabel()->setTextStyle(KitLabel::style(FontRole::Text, 15, 600, KitColor::TextPrimary));
    setLeadingIcon(icon, KitColor::Accent);
    setTrailingChevron();
    connect(this, &Pressable::clicked, this, [this] {
        detachTask(lcHaptics(), QStringLiteral("AppHaptics.chipSquishTap"), AppHaptics::chipSquishTap());
        emit tapped();
    });
}

void SettingsNavTile::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // KitListTile's own paintEvent is not called, so surface and border come from here. The press
    // layer follows, since the surface would cover it.
    paintRoundedRect(p, box, kSettingsTileRadius, pal.surface, pal.border, kSettingsTileHairline);
    paintPressLayer(p, box, kSettingsTileRadius, pal.textPrimary);
}

QCoro::Task<> launchPeloraPage(QString url) {
    co_await AppHaptics::outgoingLink();
    // Strict mode rejects malformed text, such as a stray percent sign, where the tolerant default
    // would repair it.
    const QUrl uri(url, QUrl::StrictMode);
    // Checked after the haptic, so even an address that fails here has been felt as a tap.
    if (!uri.isValid())
        throw FormatException(QStringLiteral("Invalid URL: ") + uri.errorString());
    if (!canLaunchUrl(uri))
        co_return;
    launchUrl(uri);
}
