#pragma once

#include "profile/my_activity_entries.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class CatalogTabHeader;
class SettingsNavTile;

// "Моя активность": the user's way to their subscriptions, purchases and support chats. The two
// pages open above it; the two support entries leave for the main shell's support tab and pop
// every page down to the first route.
class MyActivityScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyActivityScreen(QWidget *parent = nullptr);

    CatalogTabHeader *header() const { return mHeader; }
    QList<SettingsNavTile *> tiles() const { return mTiles; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open(MyActivityTarget target);

    CatalogTabHeader *mHeader;
    QList<SettingsNavTile *> mTiles;
};
