#include "widgets/kit/lists/lazy_list.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

// The list itself only owns its parts and hands them its events: the rows' bookkeeping is
// LazyListRows, binding, placing and scrolling them LazyListLayout, the keyboard LazyListFocus
// and pull to refresh LazyListRefresh.

namespace {

// Pixels per scroll-bar step: a wheel notch (three steps) moves 60 px.
constexpr int kLazyScrollStep = 20;

} // namespace

// The parts are made before anything of the scroll area is set: setting it sends the viewport
// events (a resize under a shown parent) that the list hands to them.
LazyList::LazyList(QWidget *parent)
    : QAbstractScrollArea(parent), mRows(std::make_unique<LazyListRows>()),
      mLayout(std::make_unique<LazyListLayout>(*this, *mRows)), mRefresh(std::make_unique<LazyListRefresh>(*this)),
      mFocus(std::make_unique<LazyListFocus>(*this, *mLayout)) {
    setObjectName(QStringLiteral("lazyList"));
    viewport()->setObjectName(QStringLiteral("lazyListViewport"));
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kLazyScrollStep);

    connect(mLayout.get(), &LazyListLayout::laidOut, mRefresh.get(), &LazyListRefresh::placeIndicator);
    connect(mRefresh.get(), &LazyListRefresh::refreshRequested, this, &LazyList::refreshRequested);
    connect(mRefresh.get(), &LazyListRefresh::refreshingChanged, this, &LazyList::refreshingChanged);
    // Its rows are the stops; a click still gives it the keys that scroll it.
    setFocusPolicy(Qt::ClickFocus);
}

LazyList::~LazyList() {
    // The parts go before QWidget's own destructor moves the focus on and deletes the rows; the
    // events that sends meanwhile find no layout to hand to.
    mFocus.reset();
    mRefresh.reset();
    mLayout.reset();
}

void LazyList::scrollContentsBy(int, int) {
    if (mLayout)
        mLayout->scrolledTo(verticalScrollBar()->value());
}

void LazyList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    if (mLayout)
        mLayout->resized();
}

void LazyList::moveEvent(QMoveEvent *event) {
    QAbstractScrollArea::moveEvent(event);
    if (mLayout)
        mLayout->moved();
}

void LazyList::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    if (mLayout)
        mLayout->layoutNow();
}

bool LazyList::viewportEvent(QEvent *event) {
    if (mLayout)
        mLayout->viewportEvent(event);
    if (mFocus && event->type() == QEvent::MouseButtonPress)
        mFocus->groundPressed(int(static_cast<QMouseEvent *>(event)->position().y()));
    return QAbstractScrollArea::viewportEvent(event);
}

void LazyList::wheelEvent(QWheelEvent *event) {
    mLayout->stopScrollAnimation();
    if (!mRefresh->wheel(event, verticalScrollBar()->value() <= 0))
        QAbstractScrollArea::wheelEvent(event);
}

void LazyList::keyPressEvent(QKeyEvent *event) {
    if (mFocus->moveByKey(event))
        return;
    const LazyListFocus::ScrollByKey before = mFocus->beforeScrollKey();
    QAbstractScrollArea::keyPressEvent(event);
    mFocus->afterScrollKey(before);
}

bool LazyList::focusNextPrevChild(bool next) {
    return mFocus->focusNextPrevChild(
        next, [this](bool n) { return QWidget::focusNextPrevChild(n); },
        [this](bool n) { return QAbstractScrollArea::focusNextPrevChild(n); });
}

#include "moc_lazy_list.cpp"
