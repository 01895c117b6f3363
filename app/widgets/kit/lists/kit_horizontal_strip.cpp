/*
 * Scrolls a row widget whose layout holds the items followed by one permanent stretch. Adding,
 * counting and clearing all depend on that stretch staying last. Size hints come from the row, so
 * each change to items or margins calls updateGeometry to make the surrounding layout ask again.
 */
#include "widgets/kit/lists/kit_horizontal_strip.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

KitHorizontalStrip::KitHorizontalStrip(int spacing, QWidget *parent)
    : QScrollArea(parent), mRow(new QWidget), mLayout(new QHBoxLayout(mRow)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(spacing);
    // Takes up the spare width when the items are narrower than the strip, which keeps them packed
    // at the start.
    mLayout->addStretch(1);
    setWidget(mRow);
    setWidgetResizable(true);
    // setWidget fills the row's background; the strip shows what lies under it.
    mRow->setAutoFillBackground(false);
}

void KitHorizontalStrip::addWidget(QWidget *item) {
    // Items keep their widths: the row scrolls rather than squeezes them.
    item->setSizePolicy(QSizePolicy::Fixed, item->sizePolicy().verticalPolicy());
    // Inserts just before the stretch: with three items the layout counts four, so the new one
    // goes in at index 3.
    mLayout->insertWidget(mLayout->count() - 1, item, 0, Qt::AlignVCenter);
    updateGeometry();
}

void KitHorizontalStrip::clear() {
    // Stops at one remaining entry, the stretch, which later additions still need.
    while (mLayout->count() > 1) {
        QLayoutItem *item = mLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    updateGeometry();
}

int KitHorizontalStrip::count() const { return mLayout->count() - 1; }

QWidget *KitHorizontalStrip::itemAt(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return mLayout->itemAt(index)->widget();
}

void KitHorizontalStrip::setContentMargins(const QMargins &margins) {
    mLayout->setContentsMargins(margins);
    updateGeometry();
}

QSize KitHorizontalStrip::sizeHint() const { return QSize(mRow->sizeHint().width(), mRow->sizeHint().height()); }

// Zero width lets a parent make the strip narrower than its items, while the height stays that of
// the row.
QSize KitHorizontalStrip::minimumSizeHint() const { return QSize(0, mRow->sizeHint().height()); }

void KitHorizontalStrip::wheelEvent(QWheelEvent *event) {
    QScrollBar *bar = horizontalScrollBar();
    const QPoint delta = event->angleDelta();
    // Sideways swipes (and Shift with the wheel) move the row; a plain wheel scrolls the page.
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    const int step = delta.x() != 0 ? delta.x() : shifted ? delta.y() : 0;
    // A negative step raises the bar's value and a positive one lowers it, so the end checked is
    // the one being moved towards.
    const bool canMove = step < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum();
    if (step == 0 || !canMove || bar->maximum() == 0) {
        event->ignore(); // the page around it scrolls
        return;
    }
    // Half the angle delta is used as the distance: a step of -120 moves the value up by 60, and
    // setValue clamps it to the bar's range.
    bar->setValue(bar->value() - step / 2);
    event->accept();
}

#include "moc_kit_horizontal_strip.cpp"
