#pragma once

#include "drawn_colour.h"

#include "theme/app_palette.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <algorithm>

// The contrast of the text widget shows, measured on the window's pixels where it lies: the
// ground is the commonest colour there; in each band 8 px wide (down and across) the pixel
// farthest from it is the text's colour there (the stem of a glyph); the weakest band that holds
// text counts, so a gradient is as readable as its palest end. Bands that only graze a glyph's
// smoothed edge (less than half the strongest contrast) are left out.
inline double drawnTextContrast(QWidget *widget) {
    QWidget *window = widget->window();
    const QImage image = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    const auto strongestIn = [&](QRect band) {
        double strongest = 1;
        band &= image.rect();
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                strongest = std::max(strongest, contrastRatio(QColor(image.pixel(x, y)), QColor(ground)));
        return strongest;
    };
    QList<double> bands;
    for (int x = 0; x < image.width(); x += 8)
        bands << strongestIn(QRect(x, 0, 8, image.height()));
    for (int y = 0; y < image.height(); y += 8)
        bands << strongestIn(QRect(0, y, image.width(), 8));
    const double strongest = bands.isEmpty() ? 1 : *std::max_element(bands.cbegin(), bands.cend());
    double weakest = strongest;
    for (double b : std::as_const(bands))
        if (b - 1 >= 0.5 * (strongest - 1))
            weakest = std::min(weakest, b);
    return weakest;
}
