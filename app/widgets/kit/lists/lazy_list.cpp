#include "widgets/kit/lists/lazy_list.h"

#include "utils/detach.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/lists/lazy_list_refresh_indicator.h"
#include "widgets/kit/lists/refresh_shortcuts.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QCoreApplication>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollBar>

#include <climits>

// The list's set-up, geometry, queries, scrolling, events and layout; its rows' bookkeeping is in
// lazy_list_rows.cpp; the keyboard in lazy_list_focus.cpp; pull to refresh in
// lazy_list_refresh.cpp.

namespace {

// Height of a row whose kind has no estimate and no measured row yet.
constexpr int kLazyFallbackRowHeight = 100;
// Idle widgets kept per kind; more are deleted (a kind that filled the screen once and is rare now).
constexpr int kLazyPoolLimit = 16;
// Pixels per scroll-bar step: a wheel notch (three steps) moves 60 px.
constexpr int kLazyScrollStep = 20;
// Measuring rows can move the rows after them into or out of view; a few passes settle it.
constexpr int kLazyLayoutPasses = 6;
// A layout after a model change binds the rows meeting the viewport whatever they cost, then the
// rows kept ready above and below it while within this budget; the rest wait for a later turn
// of the event loop, so a list that arrives whole (a 100,000-row import) never holds a frame
// for the rows nobody sees yet.
constexpr qint64 kLazyLayoutBudgetNs = 3'000'000;

} // namespace

LazyList::LazyList(QWidget *parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("lazyList"));
    viewport()->setObjectName(QStringLiteral("lazyListViewport"));
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kLazyScrollStep);

    mScrollAnimation = new QVariantAnimation(this);
    mScrollAnimation->setDuration(kScrollAnimationMs);
    mScrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(mScrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    // The animation aimed at estimated positions; land exactly on the row.
    connect(mScrollAnimation, &QVariantAnimation::finished, this, [this] {
        if (const std::optional<PendingScroll> target = std::exchange(mAnimatedTarget, std::nullopt)) {
            mPendingScroll = target;
            layoutRows();
        }
    });

    mRestTimer.setSingleShot(true);
    mRestTimer.setInterval(0);
    connect(&mRestTimer, &QTimer::timeout, this, [this] {
        if (mRestPending)
            layoutRows(LayoutBudget::Sliced);
    });
    mPullIdle.setSingleShot(true);
    mPullIdle.setInterval(kPullIdleMs);
    connect(&mPullIdle, &QTimer::timeout, this, [this] {
        mPulling = false;
        mPull = 0;
        setPullProgress(0);
    });
    mIndicator = new LazyListRefreshIndicator(this);
    KitFocusRing::ensureInstalled();
    // Its rows are the stops; a click still gives it the keys that scroll it.
    setFocusPolicy(Qt::ClickFocus);
    connect(qApp, &QApplication::focusChanged, this, &LazyList::focusEntered);
}

LazyList::~LazyList() {
    // QWidget's own destructor moves the focus on, after this part of the list is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    for (const QMetaObject::Connection &c : std::as_const(mModelConnections))
        disconnect(c);
    mScrollAnimation->stop();
}

void LazyList::setModel(LazyListModel *model) {
    for (const QMetaObject::Connection &c : std::as_const(mModelConnections))
        disconnect(c);
    mModelConnections.clear();
    mModel = model;
    mHeightByKey.clear(); // keys of another model may name other things
    mUniformHeights.clear();
    mAnchor = {};
    mScrollY = 0;
    if (model) {
        mModelConnections << connect(model, &LazyListModel::modelReset, this, &LazyList::onReset)
                          << connect(model, &LazyListModel::rowsInserted, this, &LazyList::onInserted)
                          << connect(model, &LazyListModel::rowsRemoved, this, &LazyList::onRemoved)
                          << connect(model, &LazyListModel::rowsChanged, this, &LazyList::onChanged)
                          << connect(model, &QObject::destroyed, this, [this] {
                                 mModel = nullptr;
                                 onReset();
                             });
    }
    onReset();
}

void LazyList::setRowKind(int kind, LazyRowKind rowKind) {
    // Widgets made by an earlier factory of this kind go.
    for (auto it = mBound.begin(); it != mBound.end();) {
        if (it->second.kind == kind) {
            recycle(it->second);
            it = mBound.erase(it);
        } else {
            ++it;
        }
    }
    for (QWidget *w : mPools.take(kind))
        w->deleteLater();
    mKinds.insert(kind, std::move(rowKind));
    mUniformHeights.remove(kind);
    invalidateOffsets();
    scheduleLayout();
}

void LazyList::setContentPadding(const QMargins &padding) {
    mPadding = padding;
    invalidateOffsets();
    scheduleLayout();
}

void LazyList::setSpacing(int spacing) {
    mSpacing = std::max(0, spacing);
    invalidateOffsets();
    scheduleLayout();
}

void LazyList::setCacheExtent(int pixels) {
    mCacheExtent = std::max(0, pixels);
    scheduleLayout();
}

// --- geometry ---------------------------------------------------------------------------------

int LazyList::rowCount() const {
    return mModel ? mModel->count() : 0;
}

int LazyList::rowWidth() const {
    return std::max(0, viewport()->width() - mPadding.left() - mPadding.right());
}

int LazyList::viewportHeight() const {
    return viewport()->height();
}

int LazyList::estimateFor(int kind) const {
    if (const auto u = mUniformHeights.constFind(kind); u != mUniformHeights.cend())
        return *u;
    if (const auto k = mKinds.constFind(kind); k != mKinds.cend() && k->estimatedHeight > 0)
        return k->estimatedHeight;
    if (const auto s = mKindStats.constFind(kind); s != mKindStats.cend() && s->second > 0)
        return int(s->first / s->second);
    return kLazyFallbackRowHeight;
}

bool LazyList::isUniform(int kind) const {
    const auto k = mKinds.constFind(kind);
    return k != mKinds.cend() && k->uniformHeight;
}

void LazyList::ensureOffsets() {
    const int n = int(mHeights.size());
    if (!mOffsetsDirty && int(mOffsets.size()) == n + 1)
        return;
    mOffsets.resize(size_t(n) + 1);
    int y = 0;
    // Neighbouring rows are mostly of one kind: its estimate is looked up once per run.
    int runKind = INT_MIN;
    int runEstimate = 0;
    for (int r = 0; r < n; ++r) {
        if (!mKnown[size_t(r)]) {
            if (mRowKinds[size_t(r)] != runKind) {
                runKind = mRowKinds[size_t(r)];
                runEstimate = estimateFor(runKind);
            }
            mHeights[size_t(r)] = runEstimate;
        }
        mOffsets[size_t(r)] = y;
        y += mHeights[size_t(r)] + (r + 1 < n ? mSpacing : 0);
    }
    mOffsets[size_t(n)] = y;
    mOffsetsDirty = false;
}

int LazyList::rowTop(int row) const {
    return mPadding.top() + mOffsets[size_t(row)];
}

int LazyList::contentHeight() const {
    ensureLaidOut();
    return mPadding.top() + mOffsets.back() + mPadding.bottom();
}

int LazyList::maxScroll() const {
    return std::max(0, mPadding.top() + mOffsets.back() + mPadding.bottom() - viewportHeight());
}

std::pair<int, int> LazyList::rowsBetween(int top, int bottom) const {
    const int n = int(mHeights.size());
    if (n == 0)
        return {0, -1};
    const auto begin = mOffsets.begin();
    const auto end = mOffsets.begin() + n;
    int first = std::max(0, int(std::upper_bound(begin, end, top - mPadding.top()) - begin) - 1);
    // That row may end in the spacing above top.
    if (first + 1 < n && rowBottom(first) <= top)
        ++first;
    const int last = int(std::lower_bound(begin, end, bottom - mPadding.top()) - begin) - 1;
    return {first, std::clamp(last, first, n - 1)};
}

int LazyList::targetScroll() const {
    const int n = int(mHeights.size());
    if (mPendingScroll) {
        if (mPendingScroll->row < 0 || n == 0)
            return INT_MAX;
        const int row = std::min(mPendingScroll->row, n - 1);
        const int vh = viewportHeight();
        switch (mPendingScroll->hint) {
        case ScrollHint::Top:
        case ScrollHint::EnsureVisible:
            return row == 0 ? 0 : rowTop(row) - mCoveredTop;
        case ScrollHint::Bottom:
            return row == n - 1 ? INT_MAX : rowBottom(row) - vh;
        case ScrollHint::Center:
            return rowTop(row) + (mHeights[size_t(row)] - vh) / 2;
        }
    }
    if (mAnchor.row >= 0 && mAnchor.row < n)
        return rowTop(mAnchor.row) + mAnchor.delta;
    return mScrollY;
}

void LazyList::updateAnchor() {
    if (mHeights.empty() || !mModel) {
        mAnchor = {};
        return;
    }
    ensureOffsets();
    // At the top edge the first row is the anchor, even while it is empty: a header that gets
    // its height later keeps the list at its top instead of pushing the rows under it up.
    const int row = mScrollY <= 0 ? 0 : rowsBetween(mScrollY, mScrollY + 1).first;
    mAnchor.row = row;
    mAnchor.delta = mScrollY - rowTop(row);
    mAnchor.key = mModel->keyAt(row);
}

// --- layout -----------------------------------------------------------------------------------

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
    for (auto it = mBound.begin(); it != mBound.end();) {
        const auto kind = mKinds.constFind(it->second.kind);
        const bool keep = kind != mKinds.cend() && kind->keepAlive;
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

// --- queries ----------------------------------------------------------------------------------

QList<QWidget *> LazyList::boundRowWidgets() const {
    ensureLaidOut();
    QList<QWidget *> widgets;
    widgets.reserve(qsizetype(mBound.size()));
    for (const auto &[row, bound] : mBound)
        widgets << bound.widget;
    return widgets;
}

QWidget *LazyList::rowWidget(int row) const {
    ensureLaidOut();
    const auto it = mBound.find(row);
    return it == mBound.end() ? nullptr : it->second.widget;
}

int LazyList::rowOf(const QWidget *widget) const {
    while (widget && widget->parentWidget() != viewport())
        widget = widget->parentWidget();
    if (!widget)
        return -1;
    for (const auto &[row, bound] : mBound) {
        if (bound.widget == widget)
            return row;
    }
    return -1;
}

int LazyList::rowWidgetCount() const {
    int count = int(mBound.size());
    for (const QList<QWidget *> &pool : mPools)
        count += int(pool.size());
    return count;
}

QRect LazyList::rowRect(int row) const {
    ensureLaidOut();
    if (row < 0 || row >= int(mHeights.size()))
        return {};
    return QRect(mPadding.left(), rowTop(row) - mScrollY, rowWidth(), mHeights[size_t(row)]);
}

int LazyList::firstVisibleRow() const {
    ensureLaidOut();
    if (mHeights.empty())
        return -1;
    return rowsBetween(mScrollY + mCoveredTop, mScrollY + std::max(mCoveredTop + 1, viewportHeight())).first;
}

int LazyList::lastVisibleRow() const {
    ensureLaidOut();
    if (mHeights.empty())
        return -1;
    return rowsBetween(mScrollY, mScrollY + std::max(1, viewportHeight())).second;
}

bool LazyList::isAtEnd() const {
    ensureLaidOut();
    return mScrollY >= maxScroll();
}

// --- scrolling --------------------------------------------------------------------------------

void LazyList::scrollToRow(int row, ScrollHint hint, bool animated) {
    if (row < 0 || row >= rowCount())
        return;
    ensureLaidOut();
    if (hint == ScrollHint::EnsureVisible) {
        const QRect r = rowRect(row);
        if (r.top() < mCoveredTop || r.height() > viewportHeight() - mCoveredTop)
            hint = ScrollHint::Top;
        else if (r.bottom() >= viewportHeight())
            hint = ScrollHint::Bottom;
        else
            return;
    }
    stopScrollAnimation();
    const PendingScroll target{row, hint};
    if (animated && isVisible()) {
        mPendingScroll = target;
        const int to = std::clamp(targetScroll(), 0, maxScroll());
        mPendingScroll.reset();
        mAnimatedTarget = target;
        mScrollAnimation->setStartValue(mScrollY);
        mScrollAnimation->setEndValue(to);
        mScrollAnimation->start();
        return;
    }
    mPendingScroll = target;
    layoutRows();
}

void LazyList::scrollToEnd(bool animated) {
    const int n = rowCount();
    if (n == 0)
        return;
    ensureLaidOut();
    stopScrollAnimation();
    const PendingScroll target{-1, ScrollHint::Bottom};
    if (animated && isVisible()) {
        mAnimatedTarget = target;
        mScrollAnimation->setStartValue(mScrollY);
        mScrollAnimation->setEndValue(maxScroll());
        mScrollAnimation->start();
        return;
    }
    mPendingScroll = target;
    layoutRows();
}

void LazyList::stopScrollAnimation() {
    mAnimatedTarget.reset();
    mScrollAnimation->stop();
}

void LazyList::scrollContentsBy(int, int) {
    if (mInLayout)
        return;
    const int value = verticalScrollBar()->value();
    const int dy = value - mScrollY;
    mScrollY = value;
    mPendingScroll.reset();
    // A short scroll moves relative to the row at the top, which was measured: rows coming into
    // view above it may turn out taller or shorter than estimated without moving what was on
    // screen. A long jump goes where the scroll bar says.
    if (mAnchor.row >= 0 && std::abs(dy) <= 2 * std::max(1, viewportHeight()))
        mAnchor.delta += dy;
    else
        updateAnchor();
    // Moves the rows with their pixels: only the uncovered strip is painted again.
    viewport()->scroll(0, -dy);
    layoutRows();
}

// --- events -----------------------------------------------------------------------------------

void LazyList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    if (mKeepEndOnResize && mShowsEnd && !mPendingScroll && mScrollAnimation->state() != QAbstractAnimation::Running)
        mPendingScroll = PendingScroll{-1, ScrollHint::Bottom};
    relayoutAfterMove();
}

void LazyList::moveEvent(QMoveEvent *event) {
    QAbstractScrollArea::moveEvent(event);
    relayoutAfterMove();
}

void LazyList::relayoutAfterMove() {
    if (mInLayout)
        scheduleLayout();
    else
        layoutRows();
    // A row drawn through an effect (a fade) may be drawn from a picture Qt keeps with the place
    // it was taken at: when the list moves under an item above that grew, nothing tells the
    // effect, and the row would show that picture at its old place. Each is told here.
    for (const auto &[row, bound] : mBound) {
        if (QGraphicsEffect *effect = bound.widget->graphicsEffect(); effect && effect->isEnabled()) {
            const QSignalBlocker quiet(effect);
            effect->setEnabled(false);
            effect->setEnabled(true);
        }
    }
    viewport()->update();
}

void LazyList::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    layoutNow();
}

bool LazyList::viewportEvent(QEvent *event) {
    // A row asked for a new size: its content, font or style changed (QWidget asks on font and
    // style changes), or a row was shown or hidden.
    if (event->type() == QEvent::LayoutRequest && !mInLayout && remeasureBound())
        layoutRows();
    // The viewport alone changed its size (the scroll bar came or went).
    if (event->type() == QEvent::Resize && !mInLayout && mLastWidth != rowWidth())
        scheduleLayout();
    return QAbstractScrollArea::viewportEvent(event);
}
