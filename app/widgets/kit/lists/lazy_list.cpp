#include "widgets/kit/lists/lazy_list.h"

#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/lists/lazy_list_refresh_indicator.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollBar>

#include <climits>

// The list's set-up, geometry, queries, scrolling and events; its rows' bookkeeping is in
// lazy_list_rows.cpp, binding and placing them in lazy_list_layout.cpp, the keyboard in
// lazy_list_focus.cpp and pull to refresh in lazy_list_refresh.cpp.

namespace {

// Height of a row whose kind has no estimate and no measured row yet.
constexpr int kLazyFallbackRowHeight = 100;
// Pixels per scroll-bar step: a wheel notch (three steps) moves 60 px.
constexpr int kLazyScrollStep = 20;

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

#include "moc_lazy_list.cpp"
