#pragma once

#include <QtWidgets/QAbstractButton>

class QVariantAnimation;

// A pill for one ready-made pro or con on the add-review page. Selected, it takes the positive
// (success) or negative (red) look, lifts 2 and draws an underline that grows from the left over
// 150 ms (and shrinks back when unselected). A tap only reports; the page decides.
class ReviewTagChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kLineMs = 150;

    ReviewTagChip(const QString &label, bool positive, bool selected, QWidget *parent = nullptr);

    bool isPositive() const { return mPositive; }
    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);
    // The underline's share of the width, 0..1.
    qreal lineValue() const { return mLine; }
    QVariantAnimation *lineAnimation() const { return mLineAnimation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mPositive;
    bool mSelected;
    qreal mLine;
    QVariantAnimation *mLineAnimation;
};
