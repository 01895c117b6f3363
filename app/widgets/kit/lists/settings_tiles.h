#pragma once

#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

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

// The frame the entry tiles share: a card of its own with a hairline outline and a chevron.
void prepareSettingsTileFrame(KitListTile *tile);

// Opens a page of the product web site outside the application: plays the outgoing-link haptic
// and waits for it, then hands the address to the system's browser. Only http and https leave;
// any other address is dropped without a message. Text that is no valid URL fails with a
// FormatException.
QCoro::Task<> launchPeloraPage(QString url);
