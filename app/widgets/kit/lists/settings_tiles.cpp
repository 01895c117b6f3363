#include "widgets/kit/lists/settings_tiles.h"

#include "haptics/app_haptics.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/platform/url_launcher.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace {

// The tiles' frame: a card of its own with a hairline outline.
constexpr qreal kSettingsTileOutline = 0.5;

} // namespace

void prepareSettingsTileFrame(KitListTile *tile) {
    tile->setVariant(KitListTile::Variant::Card);
    tile->setOutlineWidth(kSettingsTileOutline);
    tile->setTrailingChevron();
}

SettingsNavTile::SettingsNavTile(uint icon, const QString &title, const QString &subtitle, std::function<void()> onTap,
                                 QWidget *parent)
    : KitListTile(title, subtitle, parent), mIcon(icon), mOnTap(std::move(onTap)) {
    setObjectName(QStringLiteral("settingsNavTile"));
    prepareSettingsTileFrame(this);
    setLeadingIcon(icon, KitColor::Accent);
    titleLabel()->setTextStyle(KitLabel::style(FontRole::Text, 15, 600, KitColor::TextPrimary));
    connect(this, &Pressable::clicked, this, [this] {
        // The target opens at once; the pattern plays on beside it.
        detachTask(lcHaptics(), QStringLiteral("AppHaptics.chipSquishTap"), AppHaptics::chipSquishTap());
        // onTap may close the page the tile is on.
        const QPointer<QObject> self(this);
        if (mOnTap)
            mOnTap();
        if (self)
            emit tapped();
    });
}

QCoro::Task<> launchPeloraPage(QString url) {
    co_await AppHaptics::outgoingLink();
    const QUrl uri(url, QUrl::StrictMode);
    if (!uri.isValid())
        throw FormatException(QStringLiteral("Invalid URL: ") + uri.errorString());
    // Only web pages leave the application; anything else is dropped quietly.
    if (canLaunchUrl(uri))
        launchUrl(uri);
}

#include "moc_settings_tiles.cpp"
