#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

// The disc with the accent arc shown while pulling (a growing arc) and refreshing (spinning).
class LazyListRefreshIndicator : public QWidget {
public:
    static constexpr int kSize = 40;

    explicit LazyListRefreshIndicator(QWidget *parent);

    qreal progress() const { return mProgress; }
    void setProgress(qreal progress);
    void setSpinning(bool spinning);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVariantAnimation *mSpin;
    qreal mProgress = 0;
};
