#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

class QPainter;
class QWidget;

// A node's flag as a server row draws it: the emoji's size in the colour emoji face, and the
// flag drawn from a pixmap kept for its screen scale.
QSize vpnFlagSize(const QString &flag);
// Draws flag with its left edge at x, centred on the row's height.
void paintVpnFlag(QPainter &painter, const QWidget *row, const QString &flag, int x);
