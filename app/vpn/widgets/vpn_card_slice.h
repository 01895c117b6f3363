#pragma once

class QColor;
class QPainter;
class QWidget;

// What of a card is drawn behind one of its rows: the surface between the card's side lines,
// and the rounded bottom edge on the last row.
void paintVpnCardSlice(QPainter &painter, const QWidget *row, bool top, bool last, const QColor &fill);
