#pragma once

#include <QtCore/QList>

#include <functional>

class QShortcut;
class QWidget;

// F5 and Ctrl+R of a page that refreshes: shortcuts of the window while owner is shown, so they
// work wherever the focus is on that page (a search field, a button, nothing). Pages hidden
// beneath another page or in another tab do not take them. The shortcuts belong to owner.
QList<QShortcut *> installRefreshShortcuts(QWidget *owner, std::function<void()> refresh);
