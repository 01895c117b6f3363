#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The "LTE" chip of tariffs and providers: a bolt and "LTE" in the accent colour on an accent
// tint with an accent outline. Compact is the smaller one of the tariff card.
class LteBadgeChip : public QWidget {
    Q_OBJECT
public:
    explicit LteBadgeChip(bool compact = false, QWidget *parent = nullptr);

    bool isCompact() const { return mCompact; }
    void setCompact(bool compact);

    static QString text() { return QStringLiteral("LTE"); }
    // What it paints with in the theme it sits in.
    QColor fillColor() const;
    QColor outlineColor() const;
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mCompact;
};
