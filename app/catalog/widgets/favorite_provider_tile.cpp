/*
 * Fills a list tile from a provider once, at construction, and keeps only the provider's id, so
 * later changes to the provider do not reach the tile. A tap runs the haptic, the callback and the
 * signal in that order.
 */
#include "catalog/widgets/favorite_provider_tile.h"

#include "catalog/catalog_helpers.h"
#include "catalog/catalog_models.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "haptics/app_haptics.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QPointer>

namespace {

constexpr int kFavoriteTileAvatarEdge = 36;
constexpr qreal kFavoriteTileAvatarRadius = 8;

} // namespace

FavoriteProviderTile::FavoriteProviderTile(const CatalogProvider &provider, std::function<void()> onTap, QWidget *parent)
    : KitListTile(provider.name, withPricePrefix(QStringLiteral("от "), provider.priceFromLabel), parent), mProviderId(provider.id),
      mOnTap(std::move(onTap)) {
    setObjectName(QStringLiteral("favoriteProviderTile"));
    prepareSettingsTileFrame(this);
    ProviderAvatarInputs inputs;
    inputs.providerId = provider.id;
    inputs.initials = provider.initials;
    inputs.logoUrl = provider.logoUrl;
    inputs.logoVersion = provider.logoVersion;
    inputs.size = kFavoriteTileAvatarEdge;
    inputs.cornerRadius = kFavoriteTileAvatarRadius;
    inputs.foregroundColor = QColor(Qt::white);
    mAvatar = new ProviderAvatarTile(inputs);
    mAvatar->setObjectName(QStringLiteral("favoriteProviderAvatar"));
    setLeadingWidget(mAvatar);
    connect(this, &Pressable::clicked, this, [this] {
        detachTask(lcHaptics(), QStringLiteral("AppHaptics.providerCardOpen"), AppHaptics::providerCardOpen());
        // onTap may close the page the tile is on.
        const QPointer<QObject> self(this);
        // The callback is optional, and an empty std::function would throw when called.
        if (mOnTap)
            mOnTap();
        // The QPointer turns null if onTap deleted the tile, and then tapped is not emitted. Work
        // that must follow every tap therefore belongs in onTap, not in a slot on tapped.
        if (self)
            emit tapped();
    });
}

#include "moc_favorite_provider_tile.cpp"
