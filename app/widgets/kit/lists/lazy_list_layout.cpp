#include "widgets/kit/lists/lazy_list.h"

#include "widgets/kit/kit_log.h"
#include "widgets/kit/controls/focus_order.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QScopedValueRollback>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace {

// Idle widgets kept per kind; more are deleted (a kind that filled the screen once and is rare now).
constexpr int kLazyPoolLimit = 16;
// Measuring rows can move the rows after them into or out of view; a few passes settle it.
constexpr int kLazyLayoutPasses = 6;
// A layout after a model change binds the rows meeting the viewport whatever they cost, then the
// rows kept ready above and below it while within this budget; the rest wait for a later turn
// of the event loop, so a list that arrives whole (a 100,000-row import) never holds a frame
// for the rows nobody sees yet.
constexpr qint64 kLazyLayoutBudgetNs = 3'000'000;

} // namespace

void LazyList::scheduleLayout() {
    if (mLayoutPending)
        return;
    mLayoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mLayoutPending)
                layoutRows(LayoutBudget::Sliced);
        },
        Qt::QueuedConnection);
}

// The rows a sliced layout left out: bound once the turns queued before it (a paint among them)
// have run. A timer rather than a posted call, so that it comes after the frame, not in its turn.
void LazyList::scheduleRestOfLayout() {
    mRestPending = true;
    if (!mRestTimer.isActive())
        mRestTimer.start();
}

void LazyList::ensureLaidOut() const {
    if (mRecycling) // asked while rows are being hidden: the pending pass lays out, not this one
        return;
    auto *self = const_cast<LazyList *>(this);
    if ((mLayoutPending || mRestPending) && !mInLayout)
        self->layoutRows();
    else
        self->ensureOffsets();
}

void LazyList::layoutNow() {
    if (mLayoutPending || mRestPending)
        layoutRows();
}

void LazyList::layoutRows(LayoutBudget budget) {
    if (mInLayout) { // a bind changed the model or the size: once more when this pass is done
        scheduleLayout();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    mLayoutPending = false;
    mRestPending = false;
    bool restLeft = false;
    QScopedValueRollback<bool> busy(mInLayout, true);
    if (int(mHeights.size()) != rowCount()) {
        qCWarning(lcKit) << "lazy list: the model changed its rows without saying so";
        onReset();
        mLayoutPending = false;
    }
    const int width = rowWidth();
    if (width != mLastWidth) {
        mLastWidth = width;
        ++mGeneration;
    }

    for (int pass = 0; pass < kLazyLayoutPasses; ++pass) {
        ensureOffsets();
        mScrollY = std::clamp(targetScroll(), 0, maxScroll());
        const auto [first, last] = rowsBetween(mScrollY - mCacheExtent, mScrollY + viewportHeight() + mCacheExtent);
        const auto [shownFirst, shownLast] = rowsBetween(mScrollY, mScrollY + viewportHeight());
        recycleOutside(first, last);
        bool changed = false;
        // The rows on screen first, then those above and below it.
        const auto nextRow = [&, shownFirst = shownFirst, shownLast = shownLast, first = first](int r) {
            if (r == shownLast)
                return first < shownFirst ? first : shownLast + 1;
            if (r + 1 == shownFirst)
                return shownLast + 1;
            return r + 1;
        };
        for (int r = shownFirst; r >= first && r <= last && r < int(mHeights.size()); r = nextRow(r)) {
            const bool shown = r >= shownFirst && r <= shownLast;
            if (!shown && budget == LayoutBudget::Sliced && !mBound.count(r) && clock.nsecsElapsed() > kLazyLayoutBudgetNs) {
                restLeft = true;
                continue;
            }
            QWidget *w = bindRow(r);
            if (r >= int(mHeights.size()) || mMeasuredIn[size_t(r)] == mGeneration)
                continue;
            // A row of a uniform kind is as tall as the one measured at this width: asking each
            // new row for its size would lay out all of its parts (a screenful of fresh rows,
            // several milliseconds) only to hear the same height.
            const int kind = mBound[r].kind;
            const auto uniform = mUniformHeights.constFind(kind);
            const bool sameAsMeasured = uniform != mUniformHeights.cend() && mUniformMeasuredIn.value(kind) == mGeneration;
            const int h = sameAsMeasured ? *uniform : measure(w);
            if (!sameAsMeasured && isUniform(kind))
                mUniformMeasuredIn.insert(kind, mGeneration);
            if (!mKnown[size_t(r)]) {
                auto &stats = mKindStats[mBound[r].kind];
                stats.first += h;
                ++stats.second;
            }
            mKnown[size_t(r)] = 1;
            mMeasuredIn[size_t(r)] = mGeneration;
            keepHeight(r, mBound[r].kind, h);
            if (h != mHeights[size_t(r)]) {
                mHeights[size_t(r)] = h;
                changed = true;
            }
        }
        if (!changed)
            break;
        invalidateOffsets();
        ensureOffsets();
    }
    mPendingScroll.reset();
    placeRows();
    KitFocusOrder::setShownArea(viewport(), QRect(0, mCoveredTop, viewport()->width(),
                                                  std::max(1, viewportHeight() - mCoveredTop)));
    if (restLeft)
        scheduleRestOfLayout();

    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, maxScroll());
    bar->setPageStep(std::max(1, viewportHeight()));
    bar->setValue(mScrollY);
    updateAnchor();
    mShowsEnd = !mHeights.empty() && mScrollY >= maxScroll();
    placeIndicator();
    holdScrollBar();
}

// A row that grows with its width (a picture as wide as the row) can make the rows fit beside
// the scroll bar and overflow without it: the bar, shown, made itself needless, and hidden, was
// needed again, at every turn of the event loop, each turn queueing more than it ran. As a
// scroll area does with such content, the bar stays (with nothing to scroll) while the rows
// would overflow at the width without it. A policy a screen chose itself is left alone.
void LazyList::holdScrollBar() {
    if (verticalScrollBarPolicy() != (mBarHeld ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded))
        return;
    const int n = rowCount();
    const int wideRow = std::max(0, contentsRect().width() - mPadding.left() - mPadding.right());
    bool hold = false;
    // Only where everything fits now, so every row is bound and measured.
    if (wideRow > rowWidth() && n > 0 && maxScroll() == 0 && int(mBound.size()) == n) {
        int height = mPadding.top() + mPadding.bottom() + mSpacing * (n - 1);
        for (const auto &[row, bound] : mBound)
            height += measureAt(bound.widget, wideRow);
        hold = height > viewportHeight();
    }
    if (hold == mBarHeld)
        return;
    mBarHeld = hold;
    setVerticalScrollBarPolicy(hold ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

QWidget *LazyList::bindRow(int row) {
    if (const auto it = mBound.find(row); it != mBound.end())
        return it->second.widget;
    const int kind = mModel->kindAt(row);
    QWidget *w = takeWidget(kind);
    mBound.emplace(row, BoundRow{w, kind});
    mMeasuredIn[size_t(row)] = 0;
    if (const auto k = mKinds.constFind(kind); k != mKinds.cend() && k->bind)
        k->bind(w, row);
    return w;
}

QWidget *LazyList::takeWidget(int kind) {
    if (auto pool = mPools.find(kind); pool != mPools.end() && !pool->isEmpty())
        return pool->takeLast();
    return createWidget(kind);
}

void LazyList::prebuildRows(int kind, int count) {
    int alive = 0;
    for (const auto &[row, bound] : mBound)
        alive += bound.kind == kind ? 1 : 0;
    QList<QWidget *> &pool = mPools[kind];
    for (alive += int(pool.size()); alive < count; ++alive) {
        QWidget *w = createWidget(kind);
        w->hide();
        pool.append(w);
    }
}

QWidget *LazyList::createWidget(int kind) {
    QWidget *w = nullptr;
    if (const auto k = mKinds.constFind(kind); k != mKinds.cend() && k->create)
        w = k->create();
    if (!w) {
        qCWarning(lcKit) << "lazy list: no row widget for kind" << kind;
        w = new QWidget;
        w->setFixedHeight(0);
    }
    w->setParent(viewport());
    // A row without a layout of its own hears its children's new sizes and keeps them; the list
    // listens for it (a row with a layout passes them on to the viewport itself).
    w->installEventFilter(this);
    return w;
}

bool LazyList::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->parentWidget() == viewport())
        QCoreApplication::postEvent(viewport(), new QEvent(QEvent::LayoutRequest));
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyList::recycle(BoundRow row) {
    if (const auto k = mKinds.constFind(row.kind); k != mKinds.cend() && k->unbind)
        k->unbind(row.widget);
    row.widget->hide();
    QList<QWidget *> &pool = mPools[row.kind];
    if (pool.size() < kLazyPoolLimit)
        pool.append(row.widget);
    else
        row.widget->deleteLater();
}

void LazyList::recycleOutside(int first, int last) {
    // The row holding the focus stays built until the focus leaves it: hidden, it would hand
    // the focus on through whatever the window's chain has next, each stop heard by a screen reader.
    const QWidget *focused = QApplication::focusWidget();
    for (auto it = mBound.begin(); it != mBound.end();) {
        const auto kind = mKinds.constFind(it->second.kind);
        const bool holdsFocus = focused && (focused == it->second.widget || it->second.widget->isAncestorOf(focused));
        const bool keep = (kind != mKinds.cend() && kind->keepAlive) || holdsFocus;
        if (!keep && (it->first < first || it->first > last)) {
            recycle(it->second);
            it = mBound.erase(it);
        } else {
            ++it;
        }
    }
}

// Hiding a focused row moves the focus on, and Qt asks this list for its rows while it does: the
// rows leave mBound before any of them is hidden, and callers recycle them once their state is whole.
std::vector<LazyList::BoundRow> LazyList::takeBound() {
    std::vector<BoundRow> taken;
    taken.reserve(mBound.size());
    for (auto &[row, bound] : mBound)
        taken.push_back(bound);
    mBound.clear();
    return taken;
}

void LazyList::recycleAll(const std::vector<BoundRow> &rows) {
    QScopedValueRollback<bool> recycling(mRecycling, true);
    for (const BoundRow &row : rows)
        recycle(row);
}

void LazyList::clearBound() {
    recycleAll(takeBound());
}

int LazyList::measureAt(QWidget *widget, int width) const {
    int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (h < 0)
        h = widget->sizeHint().height();
    return std::clamp(h, widget->minimumHeight(), widget->maximumHeight());
}

bool LazyList::remeasureBound() {
    bool changed = false;
    for (auto &[row, bound] : mBound) {
        if (row >= int(mHeights.size()))
            continue;
        const int h = measure(bound.widget);
        if (h != mHeights[size_t(row)]) {
            mHeights[size_t(row)] = h;
            keepHeight(row, bound.kind, h);
            changed = true;
        }
    }
    if (changed)
        invalidateOffsets();
    return changed;
}

void LazyList::placeRows() {
    const int x = mPadding.left();
    const int width = rowWidth();
    for (auto &[row, bound] : mBound) {
        const QRect g(x, rowTop(row) - mScrollY, width, mHeights[size_t(row)]);
        if (bound.widget->geometry() != g)
            bound.widget->setGeometry(g);
        if (bound.widget->isHidden())
            bound.widget->show();
    }
}
