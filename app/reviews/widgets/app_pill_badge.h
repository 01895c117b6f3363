#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QWidget>

// A label on a fully rounded pill: padded 12 across and 6 down, semibold at the given size with a
// line height of 1, in the given colours.
class AppPillBadge : public QWidget {
    Q_OBJECT
public:
    AppPillBadge(const QString &label, KitColorRef background, KitColorRef foreground, qreal fontSize,
                 QWidget *parent = nullptr);

    QString label() const { return mLabel; }
    void setLabel(const QString &label);
    void setColors(KitColorRef background, KitColorRef foreground);
    qreal fontSize() const { return mFontSize; }
    void setFontSize(qreal fontSize);

    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    KitColorRef mBackground;
    KitColorRef mForeground;
    qreal mFontSize;
};
