#pragma once

#include "widgets/kit/kit_tiles.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

struct CatalogProvider;
class ProviderAvatarTile;

// The entry tile of the profile and of the hubs built like it (activity, legal documents): a
// card of its own (surface, corners 12, a hairline border) with the icon in the accent colour,
// the title (semi-bold) over the subtitle and a chevron. A tap starts the navigation-tile haptic
// without waiting for it, then at once calls onTap (when given) and emits tapped.
class SettingsNavTile : public KitListTile {
    Q_OBJECT
public:
    SettingsNavTile(uint icon, const QString &title, const QString &subtitle, std::function<void()> onTap = {},
                    QWidget *parent = nullptr);

    uint icon() const { return mIcon; }

signals:
    void tapped();

private:
    uint mIcon;
    std::function<void()> mOnTap;
};

// A favourite provider in the same frame: its avatar (36, corners 8, logo or initials on its
// avatar colour), its name over "от " and its starting price, and a chevron. A tap starts the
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

// Opens a page of the product web site outside the application: plays the outgoing-link haptic
// and waits for it, then hands the address to the system's browser. Only http and https leave;
// any other address is dropped without a message. Text that is no valid URL fails with a
// FormatException.
QCoro::Task<> launchPeloraPage(QString url);
