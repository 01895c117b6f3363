#pragma once

#include "widgets/kit/controls/pressable.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>

class QScrollArea;
class QVariantAnimation;

// One pill of CatalogFilterPills: a capsule with its label, accent-filled while selected. Held
// down it squashes to 86 % of its height and springs back when let go.
class FilterPillItem : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kPressedSquash = 0.86;

    FilterPillItem(const QString &label, bool selected, qreal fontSize, QWidget *parent = nullptr);

    QString label() const { return mLabel; }
    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);
    qreal fontSize() const { return mFontSize; }
    void setFontSize(qreal fontSize);

    struct Colors {
        QColor fill;
        QColor border;
        QColor label;
    };
    // What it paints with now: selected accent / accent / onAccent, otherwise surface / border /
    // textSecondary.
    Colors colors() const;
    QFont labelFont() const;
    // Its height now as a share of the resting height (1 at rest).
    qreal squash() const { return mSquash; }
    QVariantAnimation *squashAnimation() const { return mSquashAnimation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    bool mSelected;
    qreal mFontSize;
    qreal mSquash = 1;
    QVariantAnimation *mSquashAnimation;
};

// A single-choice row of pills, 44 high, scrolling sideways. A tap plays the filter haptic (the
// "changed" form when the tapped pill is not the selected one), waits for it, then calls
// onSelected with the pill's index, also when it was selected already. The row does not move
// the selection itself: its owner answers with setSelectedIndex.
//   auto *pills = new CatalogFilterPills({u"Все"_s, u"⚡ LTE"_s}, 0, [this](int i) { choose(i); });
class CatalogFilterPills : public QWidget {
    Q_OBJECT
public:
    using OnSelected = std::function<void(int)>;
    static constexpr int kRowHeight = 44;

    CatalogFilterPills(const QStringList &labels, int selectedIndex, OnSelected onSelected, qreal fontSize = 14,
                       QWidget *parent = nullptr);

    void setLabels(const QStringList &labels);
    QStringList labels() const { return mLabels; }
    void setSelectedIndex(int index);
    int selectedIndex() const { return mSelectedIndex; }
    void setOnSelected(OnSelected onSelected) { mOnSelected = std::move(onSelected); }
    void setFontSize(qreal fontSize);

    int count() const { return int(mPills.size()); }
    FilterPillItem *pill(int index) const { return mPills.value(index); }
    QScrollArea *scrollArea() const { return mScroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void onPillTapped(int index);

    QStringList mLabels;
    int mSelectedIndex;
    OnSelected mOnSelected;
    qreal mFontSize;
    QScrollArea *mScroll;
    QWidget *mStrip;
    QList<FilterPillItem *> mPills;
};
