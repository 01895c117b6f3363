#pragma once

#include "widgets/kit/kit_tiles.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// A free-standing entry of the profile and of the hubs that look like it (activity, legal
// documents): the icon in accent, the title (semi-bold) over the subtitle, a chevron; on surface
// with corners 12 and a hairline border. A tap starts the tile haptic without waiting for it,
// then emits tapped.
class SettingsNavTile : public KitListTile {
    Q_OBJECT
public:
    SettingsNavTile(uint icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Opens a page of the product web site outside the application: plays the outgoing-link haptic
// and waits for it, then hands the address to the URL launcher when it can open it (otherwise
// nothing happens). A text that is not a valid URL fails with a FormatException.
QCoro::Task<> launchPeloraPage(QString url);
