/*
 * Builds the row as a horizontal scroll area around a strip that holds one pill per label. A tap
 * travels from the pill's clicked signal to onPillTapped, through the haptic and on to the owner's
 * callback; selection travels the other way, from setSelectedIndex down to the pills. The row and
 * the strip share the list mPills: rebuild refills it, and the strip reads it when painting the
 * glow. Pills are known only by their position, so new labels mean new pills with fresh indexes.
 */
#include "catalog/widgets/catalog_filter_pills.h"

#include "haptics/app_haptics.h"
#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace {

constexpr qreal kFilterPillPadH = 16;
constexpr qreal kFilterPillPadV = 10;
constexpr qreal kFilterPillLineHeight = 1.1;
constexpr qreal kFilterPillBorder = 0.5;
constexpr int kFilterPillGap = 8;
constexpr int kFilterPillPressMs = 80;
constexpr int kFilterPillReleaseMs = 240;
constexpr qreal kFilterPillShadowOpacity = 0.28;
constexpr qreal kFilterPillShadowDown = 4;
constexpr qreal kFilterPillShadowBlur = 14;

// The row's content: the pills side by side, with the selected pill's accent glow painted
// behind them (a pill cannot paint outside itself).
class FilterPillsStrip : public QWidget {
public:
    explicit FilterPillsStrip(const QList<FilterPillItem *> *pills) : mPills(pills) {
        setObjectName(QStringLiteral("catalogFilterPillsStrip"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        for (const FilterPillItem *pill : *mPills) {
            if (!pill->isSelected() || pill->isHidden())
                continue;
            // The resting geometry, not the squashed box, so the glow keeps its size while the
            // pill is held down. Qt paints a parent before its children, which puts the glow under
            // the pills.
            const QRectF box = pill->geometry();
            const QColor glow = withOpacity(AppPalette::of(this).accent, kFilterPillShadowOpacity);
            paintSoftShadow(p, box, box.height() / 2, glow, QPointF(0, kFilterPillShadowDown), kFilterPillShadowBlur);
        }
    }

private:
    // Points at the row's own mPills, so a rebuild needs no hand-over. The row passes the address
    // before that list is constructed, so the strip's constructor must not read it.
    const QList<FilterPillItem *> *mPills;
};

} // namespace

// FilterPillItem

FilterPillItem::FilterPillItem(const QString &label, bool selected, qreal fontSize, QWidget *parent)
    : Pressable(parent), mLabel(label), mSelected(selected), mFontSize(fontSize),
      mSquashAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("catalogFilterPill"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(label);
    setAccessibleChecked(selected);
    connect(mSquashAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        mSquash = value.toReal();
        update();
    });
    connect(this, &Pressable::pressedChanged, this, [this](bool pressed) {
        // Each run starts from the squash reached so far: a pill let go halfway down, say at 0.93,
        // returns from there instead of jumping to 0.86 first.
        mSquashAnimation->stop();
        mSquashAnimation->setStartValue(mSquash);
        mSquashAnimation->setEndValue(pressed ? kPressedSquash : 1.0);
        mSquashAnimation->setDuration(pressed ? kFilterPillPressMs : kFilterPillReleaseMs);
        mSquashAnimation->setEasingCurve(pressed ? AppCurves::easeOutCubicCurve() : AppCurves::easeOutBackCurve());
        mSquashAnimation->start();
        update();
    });
    repaintOnThemeChange(this);
}

void FilterPillItem::setSelected(bool selected) {
    if (selected == mSelected)
        return;
    mSelected = selected;
    setAccessibleChecked(selected);
    update();
    if (parentWidget())
        parentWidget()->update(); // the glow behind it
}

// The size policy is fixed, so the layout must be told to read sizeHint again; without
// updateGeometry the pill would keep the width measured for the old font.
void FilterPillItem::setFontSize(qreal fontSize) {
    mFontSize = fontSize;
    updateGeometry();
    update();
}

FilterPillItem::Colors FilterPillItem::colors() const {
    const AppPalette &p = AppPalette::of(this);
    if (mSelected)
        return {p.accent, p.accent, p.onAccent};
    return {p.surface, p.border, p.textSecondary};
}

QFont FilterPillItem::labelFont() const { return AppTypography::font(FontRole::Text, mFontSize, 500); }

// At font size 14 the height is 14 × 1.1 + 2 × 10 = 35.4, rounded up to 36, which fits the 44 high
// row.
QSize FilterPillItem::sizeHint() const {
    const qreal textWidth = QFontMetricsF(labelFont()).horizontalAdvance(mLabel);
    return QSize(int(std::ceil(textWidth + 2 * kFilterPillPadH)), int(std::ceil(mFontSize * kFilterPillLineHeight + 2 * kFilterPillPadV)));
}

void FilterPillItem::paintEvent(QPaintEvent *) {
    const Colors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Squashed about its centre, its width unchanged.
    const QRectF full = rect();
    // A pill 36 high at squash 0.86 is drawn 30.96 high with its top at 18 - 15.48 = 2.52. Only
    // the drawing shrinks; the widget's geometry, and so the row's layout, stays put.
    const qreal h = full.height() * mSquash;
    const QRectF box(full.left(), full.center().y() - h / 2, full.width(), h);
    const qreal radius = box.height() / 2;
    paintRoundedRect(p, box, radius, c.fill, c.border, kFilterPillBorder);
    if (isPressed())
        paintRoundedWash(p, box, radius, withOpacity(c.label, 0.12));
    p.setFont(labelFont());
    p.setPen(c.label);
    p.drawText(box.adjusted(kFilterPillPadH, 0, -kFilterPillPadH, 0), Qt::AlignCenter | Qt::TextSingleLine, mLabel);
}

// CatalogFilterPills

CatalogFilterPills::CatalogFilterPills(const QStringList &labels, int selectedIndex, OnSelected onSelected,
                                       qreal fontSize, QWidget *parent)
    : QWidget(parent), mLabels(labels), mSelectedIndex(selectedIndex), mOnSelected(std::move(onSelected)),
      mFontSize(fontSize), mScroll(new QScrollArea), mStrip(new FilterPillsStrip(&mPills)) {
    setObjectName(QStringLiteral("catalogFilterPills"));
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mScroll->setObjectName(QStringLiteral("catalogFilterPillsScroll"));
    mScroll->setFrameShape(QFrame::NoFrame);
    mScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScroll->setWidgetResizable(true);
    mScroll->viewport()->setAutoFillBackground(false);
    // Qt runs the filter installed last first, so the row sees the viewport's wheel events before
    // the scroll area handles them.
    mScroll->viewport()->installEventFilter(this);
    auto *row = new QHBoxLayout(mStrip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFilterPillGap);
    mScroll->setWidget(mStrip);
    // setWidget turns the background fill on; the row shows what lies behind it.
    mStrip->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mScroll);
    rebuild();
    // The pills repaint themselves on a theme change, but the glow belongs to the strip and needs
    // its own repaint.
    new KitThemeWatch(this, [this] { mStrip->update(); });
}

// Equal labels keep the present pills. Otherwise every pill is deleted, so pointers got from
// pill() become stale. The selection carries over by position: with index 2 and only two new
// labels, no pill is selected until setSelectedIndex is called.
void CatalogFilterPills::setLabels(const QStringList &labels) {
    if (labels == mLabels)
        return;
    mLabels = labels;
    rebuild();
}

// An index outside the list, such as -1, leaves every pill unselected. The callback is not run
// from here, so an owner can answer onSelected with this call without starting a loop.
void CatalogFilterPills::setSelectedIndex(int index) {
    mSelectedIndex = index;
    for (int i = 0; i < mPills.size(); ++i)
        mPills[i]->setSelected(i == index);
}

void CatalogFilterPills::setFontSize(qreal fontSize) {
    mFontSize = fontSize;
    for (FilterPillItem *pill : std::as_const(mPills))
        pill->setFontSize(fontSize);
}

void CatalogFilterPills::rebuild() {
    qDeleteAll(mPills);
    mPills.clear();
    auto *row = static_cast<QHBoxLayout *>(mStrip->layout());
    // Deleting the pills does not take away the trailing stretch; left in place, it would stand
    // before the new pills and push them to the right.
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    for (int i = 0; i < mLabels.size(); ++i) {
        auto *pill = new FilterPillItem(mLabels[i], i == mSelectedIndex, mFontSize, mStrip);
        connect(pill, &Pressable::clicked, this, [this, i] { onPillTapped(i); });
        mPills << pill;
        row->addWidget(pill, 0, Qt::AlignVCenter);
    }
    // Takes the spare width when the strip is wider than its pills, so they stay packed at the
    // start.
    row->addStretch(1);
    mStrip->update();
}

void CatalogFilterPills::onPillTapped(int index) {
    // Settled at the moment of the tap, before the haptic is played and before the owner can move
    // the selection.
    const bool changed = index != mSelectedIndex;
    runGuarded(this, QStringLiteral("AppHaptics.filterPiston"), AppHaptics::filterPiston(changed), [this, index] {
        // The owner may rebuild or drop the row from inside the call.
        const OnSelected onSelected = mOnSelected;
        // Calls the local copy, so the function stays alive while it runs even if the owner
        // replaces mOnSelected or deletes the row. Nothing after the call touches the row.
        if (onSelected)
            onSelected(index);
    });
}

bool CatalogFilterPills::eventFilter(QObject *watched, QEvent *event) {
    // A mouse wheel turns the row sideways.
    if (watched == mScroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // Turns that already have a sideways part are left to the scroll area. A downward turn of
        // -120 adds 120 to the bar, towards the later pills; setValue clamps at both ends, and the
        // event is consumed even there.
        if (delta.x() == 0 && delta.y() != 0) {
            QScrollBar *bar = mScroll->horizontalScrollBar();
            bar->setValue(bar->value() - delta.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_catalog_filter_pills.cpp"
