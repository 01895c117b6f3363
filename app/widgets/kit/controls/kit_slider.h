#pragma once

#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QWidget>

// A horizontal slider over whole numbers: a 4 px track (accent up to the thumb, accentSoft
// after it) and a 20 px accent thumb. Values are minimum + k × singleStep; a press or drag puts
// the thumb on the nearest one, the arrow keys move it by a step. The value label floats above
// the thumb on an accent bubble, held or not: the chosen value is always in view.
//   auto *devices = new KitSlider;
//   devices->setRange(1, 50);
//   connect(devices, &QAbstractSlider::valueChanged, this, &Page::setDevices);
class KitSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit KitSlider(QWidget *parent = nullptr);

    // The text of the value indicator (the value as a number).
    QString valueLabel() const { return QString::number(value()); }
    // Where the value bubble is drawn (above the thumb).
    QRectF valueBubbleRect() const;
    // The value a press at x (widget coordinates) chooses.
    int valueAt(qreal x) const;
    // The thumb's centre for the current value.
    QPointF thumbCentre() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qreal trackLeft() const;
    qreal trackRight() const;
    qreal trackY() const;
};

// A thin bar filled from the left to a share of its width: accent on accentSoft, 4 px high with
// round ends.
class KitLinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit KitLinearProgress(QWidget *parent = nullptr);

    // 0..1 (clamped).
    void setValue(double value);
    double value() const { return mValue; }

    QSize sizeHint() const override { return QSize(120, 4); }
    QSize minimumSizeHint() const override { return QSize(8, 4); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double mValue = 0;
};
