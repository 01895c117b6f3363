#pragma once

#include <QtCore/QString>

class CatalogTabHeader;
class QScrollArea;
class QWidget;

// What plain pages share: the profile's (activity hub, help), the VPN settings and editors, the
// notification settings.

// The page's top bar: the title over the subtitle, a back button (AppIcon::Back) that closes only
// page, the top inset and the bottom border.
CatalogTabHeader *profilePageHeader(QWidget *page, const QString &title, const QString &subtitle);

// A vertical scroller over content that lets the page's background show through.
QScrollArea *profilePageScroll(QWidget *content, const QString &objectName);

