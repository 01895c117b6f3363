/*
 * Small inline helpers for fonts, text measures, rounded paths and single-line text, shared so
 * that a part's size hint and its painting work from the same font metrics.
 */
#pragma once

// The painting steps the provider card's parts share.

#include "widgets/kit/style/app_fonts.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

inline QFont providerCardFont(qreal pixelSize, int weight) { return AppFonts::font(FontRole::Text, pixelSize, weight); }

inline qreal providerCardLineHeight(const QFont &font) { return QFontMetricsF(font).height(); }

// Rounded up, because a widget's width is whole pixels: an advance of 41.2 gives 42, where cutting
// it to 41 could clip the last letter.
inline int providerCardTextWidth(const QFont &font, const QString &text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

inline QPainterPath providerCardRounded(const QRectF &rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Draws text in rect, vertically centred, from its left edge.
inline void providerCardDrawText(QPainter &p, const QRectF &rect, const QFont &font, const QColor &colour, const QString &text,
                          Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
}
