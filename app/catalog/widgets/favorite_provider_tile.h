#pragma once

#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QString>

#include <functional>

struct CatalogProvider;
class ProviderAvatarTile;

// A favourite provider in the frame of the entry tiles (SettingsNavTile): its avatar (36, corners
// 8, logo or initials on its avatar colour), its name over "от " and its starting price, and a
// chevron. A tap starts the
// provider-card haptic without waiting for it, then calls onTap (when given) and emits tapped.
class FavoriteProviderTile : public KitListTile {
    Q_OBJECT
public:
    FavoriteProviderTile(const CatalogProvider &provider, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QString providerId() const { return mProviderId; }
    ProviderAvatarTile *avatar() const { return mAvatar; }

signals:
    void tapped();

private:
    QString mProviderId;
    ProviderAvatarTile *mAvatar;
    std::function<void()> mOnTap;
};
