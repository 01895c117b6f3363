#include "widgets/kit/lists/lazy_list_layout.h"

#include "widgets/kit/kit_log.h"
#include "widgets/kit/controls/focus_order.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollBar>

#include <climits>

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

LazyListLayout::LazyListLayout(QAbstractScrollArea &area, LazyListRows &rows) : mArea(area), mRows(rows) {
    mScrollAnimation = new QVariantAnimation(this);
    mScrollAnimation->setDuration(kScrollAnimationMs);
    mScrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(mScrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { mArea.verticalScrollBar()->setValue(v.toInt()); });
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
}

LazyListLayout::~LazyListLayout() {
    mScrollAnimation->stop();
}

void LazyListLayout::setModel(LazyListModel *model) {
    for (const QMetaObject::Connection &c : std::as_const(mModelConnections))
        disconnect(c);
    mModelConnections.clear();
    // No row stays bound for another model, the focused one neither: its keys may name other things.
    clearBound();
    mRows.setModel(model);
    mAnchor = {};
    mScrollY = 0;
    if (model) {
        mModelConnections << connect(model, &LazyListModel::modelReset, this, &LazyListLayout::onReset)
                          << connect(model, &LazyListModel::rowsInserted, this, &LazyListLayout::onInserted)
                          << connect(model, &LazyListModel::rowsRemoved, this, &LazyListLayout::onRemoved)
                          << connect(model, &LazyListModel::rowsChanged, this, &LazyListLayout::onChanged)
                          << connect(model, &QObject::destroyed, this, [this] {
                                 mRows.setModel(nullptr);
                                 onReset();
                             });
    }
    onReset();
}

void LazyListLayout::setRowKind(int kind, LazyRowKind rowKind) {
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
    mRows.setKind(kind, std::move(rowKind));
    scheduleLayout();
}

void LazyListLayout::setContentPadding(const QMargins &padding) {
    mRows.setPadding(padding);
    scheduleLayout();
}

void LazyListLayout::setSpacing(int spacing) {
    mRows.setSpacing(spacing);
    scheduleLayout();
}

void LazyListLayout::setCacheExtent(int pixels) {
    mCacheExtent = std::max(0, pixels);
    scheduleLayout();
}

// --- following the model ----------------------------------------------------------------------

void LazyListLayout::onReset() {
    stopScrollAnimation();
    mPendingScroll.reset();
    // The row holding the focus stays built where its key still is, bound to its new row:
    // hidden, it would hand the focus on through whatever the window's chain has next (a card's
    // header whose own key folds the card and so changes the rows).
    const std::optional<BoundRow> focused = takeFocusedRow();
    clearBound();
    mRows.reset();
    // Keep the row that was first on screen where it was, if it is still there.
    mAnchor.row = mAnchor.row >= 0 ? mRows.findKey(mAnchor.key) : -1;
    if (focused) {
        const int row = mRows.findKey(focused->key);
        if (row >= 0 && mRows.modelKindAt(row) == focused->kind) {
            mBound.emplace(row, *focused);
            mRows.forgetMeasure(row);
            if (const LazyRowKind *k = mRows.kind(focused->kind); k && k->bind)
                k->bind(focused->widget, row);
        } else {
            recycleAll({*focused});
        }
    }
    scheduleLayout();
}

void LazyListLayout::onInserted(int first, int count) {
    const int oldN = mRows.size();
    if (count <= 0 || first < 0 || first > oldN || oldN + count != mRows.modelCount())
        return onReset();
    mRows.ensureOffsets();
    const bool showedEnd = mFollowEnd && oldN > 0 && mScrollY >= maxScroll();

    mRows.insert(first, count);
    std::map<int, BoundRow> shifted;
    for (auto &[row, bound] : mBound)
        shifted.emplace(row >= first ? row + count : row, bound);
    mBound.swap(shifted);

    // Rows inserted at the anchor's place go above it: what is on screen stays.
    if (mAnchor.row >= first)
        mAnchor.row += count;
    for (std::optional<PendingScroll> *p : {&mPendingScroll, &mAnimatedTarget}) {
        if (*p && (*p)->row >= first)
            (*p)->row += count;
    }
    if (showedEnd && first == oldN)
        mPendingScroll = PendingScroll{-1, LazyScrollHint::Bottom};
    scheduleLayout();
}

void LazyListLayout::onRemoved(int first, int count) {
    const int oldN = mRows.size();
    if (count <= 0 || first < 0 || first + count > oldN || oldN - count != mRows.modelCount())
        return onReset();
    const int end = first + count;
    std::map<int, BoundRow> kept;
    std::vector<BoundRow> gone;
    for (auto &[row, bound] : mBound) {
        if (row >= first && row < end)
            gone.push_back(bound);
        else
            kept.emplace(row >= end ? row - count : row, bound);
    }
    mBound.swap(kept);
    mRows.remove(first, count);

    const int n = oldN - count;
    if (mAnchor.row >= end) {
        mAnchor.row -= count;
    } else if (mAnchor.row >= first) {
        // The first row on screen went: the row after it takes its place.
        mAnchor.row = n > 0 ? std::min(first, n - 1) : -1;
        mAnchor.delta = std::min(mAnchor.delta, 0);
        mAnchor.key = mAnchor.row >= 0 ? mRows.keyAt(mAnchor.row) : QString();
    }
    for (std::optional<PendingScroll> *p : {&mPendingScroll, &mAnimatedTarget}) {
        if (!*p || (*p)->row < first)
            continue;
        if ((*p)->row < end)
            p->reset();
        else
            (*p)->row -= count;
    }
    scheduleLayout();
    recycleAll(gone);
}

void LazyListLayout::onChanged(int first, int count) {
    const int n = mRows.size();
    if (n != mRows.modelCount())
        return onReset();
    first = std::max(0, first);
    const int last = std::min(n, first + count) - 1;
    if (last < first)
        return;
    mRows.change(first, last);
    // Only the rows on screen are bound again, however many changed.
    for (auto it = mBound.lower_bound(first); it != mBound.end() && it->first <= last;) {
        const int r = it->first;
        const int kind = mRows.kindOf(r);
        if (kind != it->second.kind) {
            recycle(it->second);
            it = mBound.erase(it);
            continue;
        }
        it->second.key = mRows.keyAt(r);
        if (const LazyRowKind *k = mRows.kind(kind); k && k->bind)
            k->bind(it->second.widget, r);
        ++it;
    }
    scheduleLayout();
}

// --- geometry ---------------------------------------------------------------------------------

int LazyListLayout::rowWidth() const {
    return std::max(0, mArea.viewport()->width() - mRows.padding().left() - mRows.padding().right());
}

int LazyListLayout::viewportHeight() const {
    return mArea.viewport()->height();
}

int LazyListLayout::contentHeight() const {
    ensureLaidOut();
    return mRows.contentHeight();
}

int LazyListLayout::maxScroll() const {
    return std::max(0, mRows.contentHeight() - viewportHeight());
}

int LazyListLayout::targetScroll() const {
    const int n = mRows.size();
    if (mPendingScroll) {
        if (mPendingScroll->row < 0 || n == 0)
            return INT_MAX;
        const int row = std::min(mPendingScroll->row, n - 1);
        const int vh = viewportHeight();
        switch (mPendingScroll->hint) {
        case LazyScrollHint::Top:
        case LazyScrollHint::EnsureVisible:
            return row == 0 ? 0 : mRows.top(row) - mCoveredTop;
        case LazyScrollHint::Bottom:
            return row == n - 1 ? INT_MAX : mRows.bottom(row) - vh;
        case LazyScrollHint::Center:
            return mRows.top(row) + (mRows.height(row) - vh) / 2;
        }
    }
    if (mAnchor.row >= 0 && mAnchor.row < n)
        return mRows.top(mAnchor.row) + mAnchor.delta;
    return mScrollY;
}

void LazyListLayout::updateAnchor() {
    if (mRows.isEmpty() || !mRows.model()) {
        mAnchor = {};
        return;
    }
    mRows.ensureOffsets();
    // At the top edge the first row is the anchor, even while it is empty: a header that gets
    // its height later keeps the list at its top instead of pushing the rows under it up.
    const int row = mScrollY <= 0 ? 0 : mRows.rowsBetween(mScrollY, mScrollY + 1).first;
    mAnchor.row = row;
    mAnchor.delta = mScrollY - mRows.top(row);
    mAnchor.key = mRows.keyAt(row);
}

// --- queries ----------------------------------------------------------------------------------

QList<QWidget *> LazyListLayout::boundRowWidgets() const {
    ensureLaidOut();
    QList<QWidget *> widgets;
    widgets.reserve(qsizetype(mBound.size()));
    for (const auto &[row, bound] : mBound)
        widgets << bound.widget;
    return widgets;
}

QWidget *LazyListLayout::rowWidget(int row) const {
    ensureLaidOut();
    const auto it = mBound.find(row);
    return it == mBound.end() ? nullptr : it->second.widget;
}

int LazyListLayout::rowOf(const QWidget *widget) const {
    while (widget && widget->parentWidget() != mArea.viewport())
        widget = widget->parentWidget();
    if (!widget)
        return -1;
    for (const auto &[row, bound] : mBound) {
        if (bound.widget == widget)
            return row;
    }
    return -1;
}

int LazyListLayout::rowWidgetCount() const {
    int count = int(mBound.size());
    for (const QList<QWidget *> &pool : mPools)
        count += int(pool.size());
    return count;
}

QRect LazyListLayout::rowRect(int row) const {
    ensureLaidOut();
    if (row < 0 || row >= mRows.size())
        return {};
    return QRect(mRows.padding().left(), mRows.top(row) - mScrollY, rowWidth(), mRows.height(row));
}

int LazyListLayout::firstVisibleRow() const {
    ensureLaidOut();
    if (mRows.isEmpty())
        return -1;
    return mRows.rowsBetween(mScrollY + mCoveredTop, mScrollY + std::max(mCoveredTop + 1, viewportHeight())).first;
}

int LazyListLayout::lastVisibleRow() const {
    ensureLaidOut();
    if (mRows.isEmpty())
        return -1;
    return mRows.rowsBetween(mScrollY, mScrollY + std::max(1, viewportHeight())).second;
}

bool LazyListLayout::isAtEnd() const {
    ensureLaidOut();
    return mScrollY >= maxScroll();
}

// --- scrolling --------------------------------------------------------------------------------

void LazyListLayout::scrollToRow(int row, LazyScrollHint hint, bool animated) {
    if (row < 0 || row >= mRows.modelCount())
        return;
    ensureLaidOut();
    if (hint == LazyScrollHint::EnsureVisible) {
        const QRect r = rowRect(row);
        if (r.top() < mCoveredTop || r.height() > viewportHeight() - mCoveredTop)
            hint = LazyScrollHint::Top;
        else if (r.bottom() >= viewportHeight())
            hint = LazyScrollHint::Bottom;
        else
            return;
    }
    stopScrollAnimation();
    const PendingScroll target{row, hint};
    if (animated && mArea.isVisible()) {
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

void LazyListLayout::scrollToEnd(bool animated) {
    if (mRows.modelCount() == 0)
        return;
    ensureLaidOut();
    stopScrollAnimation();
    const PendingScroll target{-1, LazyScrollHint::Bottom};
    if (animated && mArea.isVisible()) {
        mAnimatedTarget = target;
        mScrollAnimation->setStartValue(mScrollY);
        mScrollAnimation->setEndValue(maxScroll());
        mScrollAnimation->start();
        return;
    }
    mPendingScroll = target;
    layoutRows();
}

void LazyListLayout::scrollBy(int delta) {
    stopScrollAnimation();
    mArea.verticalScrollBar()->setValue(std::clamp(mScrollY + delta, 0, maxScroll()));
}

void LazyListLayout::stopScrollAnimation() {
    mAnimatedTarget.reset();
    mScrollAnimation->stop();
}

void LazyListLayout::scrolledTo(int value) {
    if (mInLayout)
        return;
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
    mArea.viewport()->scroll(0, -dy);
    layoutRows();
}

// --- the list's events ------------------------------------------------------------------------

void LazyListLayout::resized() {
    if (mKeepEndOnResize && mShowsEnd && !mPendingScroll && mScrollAnimation->state() != QAbstractAnimation::Running)
        mPendingScroll = PendingScroll{-1, LazyScrollHint::Bottom};
    relayoutAfterMove();
}

void LazyListLayout::moved() {
    relayoutAfterMove();
}

void LazyListLayout::relayoutAfterMove() {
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
    mArea.viewport()->update();
}

void LazyListLayout::viewportEvent(QEvent *event) {
    // A row asked for a new size: its content, font or style changed (QWidget asks on font and
    // style changes), or a row was shown or hidden.
    if (event->type() == QEvent::LayoutRequest && !mInLayout && remeasureBound())
        layoutRows();
    // The viewport alone changed its size (the scroll bar came or went).
    if (event->type() == QEvent::Resize && !mInLayout && mLastWidth != rowWidth())
        scheduleLayout();
}

// --- layout -----------------------------------------------------------------------------------
void LazyListLayout::scheduleLayout() {
    if (mLayoutPending)
        return;
    mLayoutPending = true;
    // Posted to the list itself, as its other events are: whoever drives the list's events
    // (a test, a nested loop) drives its layout too.
    QMetaObject::invokeMethod(
        &mArea,
        [self = QPointer<LazyListLayout>(this)] {
            if (self && self->mLayoutPending)
                self->layoutRows(LayoutBudget::Sliced);
        },
        Qt::QueuedConnection);
}

// The rows a sliced layout left out: bound once the turns queued before it (a paint among them)
// have run. A timer rather than a posted call, so that it comes after the frame, not in its turn.
void LazyListLayout::scheduleRestOfLayout() {
    mRestPending = true;
    if (!mRestTimer.isActive())
        mRestTimer.start();
}

void LazyListLayout::ensureLaidOut() const {
    if (mRecycling) // asked while rows are being hidden: the pending pass lays out, not this one
        return;
    auto *self = const_cast<LazyListLayout *>(this);
    if ((mLayoutPending || mRestPending) && !mInLayout)
        self->layoutRows();
    else
        mRows.ensureOffsets();
}

void LazyListLayout::layoutNow() {
    if (mLayoutPending || mRestPending)
        layoutRows();
}

void LazyListLayout::layoutRows(LayoutBudget budget) {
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
    if (mRows.size() != mRows.modelCount()) {
        qCWarning(lcKit) << "lazy list: the model changed its rows without saying so";
        onReset();
        mLayoutPending = false;
    }
    const int width = rowWidth();
    if (width != mLastWidth) {
        mLastWidth = width;
        mRows.startGeneration();
    }

    for (int pass = 0; pass < kLazyLayoutPasses; ++pass) {
        mRows.ensureOffsets();
        mScrollY = std::clamp(targetScroll(), 0, maxScroll());
        const auto [first, last] = mRows.rowsBetween(mScrollY - mCacheExtent, mScrollY + viewportHeight() + mCacheExtent);
        const auto [shownFirst, shownLast] = mRows.rowsBetween(mScrollY, mScrollY + viewportHeight());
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
        for (int r = shownFirst; r >= first && r <= last && r < mRows.size(); r = nextRow(r)) {
            const bool shown = r >= shownFirst && r <= shownLast;
            if (!shown && budget == LayoutBudget::Sliced && !mBound.count(r) && clock.nsecsElapsed() > kLazyLayoutBudgetNs) {
                restLeft = true;
                continue;
            }
            QWidget *w = bindRow(r);
            if (r >= mRows.size() || mRows.isMeasuredNow(r))
                continue;
            // A row of a uniform kind is as tall as the one measured at this width: asking each
            // new row for its size would lay out all of its parts (a screenful of fresh rows,
            // several milliseconds) only to hear the same height.
            const int kind = mBound[r].kind;
            const std::optional<int> uniform = mRows.uniformHeightNow(kind);
            if (mRows.setMeasured(r, kind, uniform ? *uniform : measure(w)))
                changed = true;
        }
        if (!changed)
            break;
        mRows.invalidateOffsets();
        mRows.ensureOffsets();
    }
    mPendingScroll.reset();
    placeRows();
    KitFocusOrder::setShownArea(mArea.viewport(), QRect(0, mCoveredTop, mArea.viewport()->width(),
                                                  std::max(1, viewportHeight() - mCoveredTop)));
    if (restLeft)
        scheduleRestOfLayout();

    QScrollBar *bar = mArea.verticalScrollBar();
    bar->setRange(0, maxScroll());
    bar->setPageStep(std::max(1, viewportHeight()));
    bar->setValue(mScrollY);
    updateAnchor();
    mShowsEnd = !mRows.isEmpty() && mScrollY >= maxScroll();
    Q_EMIT laidOut();
    holdScrollBar();
}

// A row that grows with its width (a picture as wide as the row) can make the rows fit beside
// the scroll bar and overflow without it: the bar, shown, made itself needless, and hidden, was
// needed again, at every turn of the event loop, each turn queueing more than it ran. As a
// scroll area does with such content, the bar stays (with nothing to scroll) while the rows
// would overflow at the width without it. A policy a screen chose itself is left alone.
void LazyListLayout::holdScrollBar() {
    if (mArea.verticalScrollBarPolicy() != (mBarHeld ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded))
        return;
    const int n = mRows.modelCount();
    const QMargins &padding = mRows.padding();
    const int wideRow = std::max(0, mArea.contentsRect().width() - padding.left() - padding.right());
    bool hold = false;
    // Only where everything fits now, so every row is bound and measured.
    if (wideRow > rowWidth() && n > 0 && maxScroll() == 0 && int(mBound.size()) == n) {
        int height = padding.top() + padding.bottom() + mRows.spacing() * (n - 1);
        for (const auto &[row, bound] : mBound)
            height += measureAt(bound.widget, wideRow);
        hold = height > viewportHeight();
    }
    if (hold == mBarHeld)
        return;
    mBarHeld = hold;
    mArea.setVerticalScrollBarPolicy(hold ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

QWidget *LazyListLayout::bindRow(int row) {
    if (const auto it = mBound.find(row); it != mBound.end())
        return it->second.widget;
    const int kind = mRows.modelKindAt(row);
    QWidget *w = takeWidget(kind);
    mBound.emplace(row, BoundRow{w, kind, mRows.keyAt(row)});
    mRows.forgetMeasure(row);
    if (const LazyRowKind *k = mRows.kind(kind); k && k->bind)
        k->bind(w, row);
    return w;
}

QWidget *LazyListLayout::takeWidget(int kind) {
    if (auto pool = mPools.find(kind); pool != mPools.end() && !pool->isEmpty())
        return pool->takeLast();
    return createWidget(kind);
}

void LazyListLayout::prebuildRows(int kind, int count) {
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

QWidget *LazyListLayout::createWidget(int kind) {
    QWidget *w = nullptr;
    if (const LazyRowKind *k = mRows.kind(kind); k && k->create)
        w = k->create();
    if (!w) {
        qCWarning(lcKit) << "lazy list: no row widget for kind" << kind;
        w = new QWidget;
        w->setFixedHeight(0);
    }
    w->setParent(mArea.viewport());
    // A row without a layout of its own hears its children's new sizes and keeps them; the list
    // listens for it (a row with a layout passes them on to the viewport itself).
    w->installEventFilter(this);
    return w;
}

bool LazyListLayout::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->parentWidget() == mArea.viewport())
        QCoreApplication::postEvent(mArea.viewport(), new QEvent(QEvent::LayoutRequest));
    return QObject::eventFilter(watched, event);
}

void LazyListLayout::recycle(BoundRow row) {
    if (const LazyRowKind *k = mRows.kind(row.kind); k && k->unbind)
        k->unbind(row.widget);
    row.widget->hide();
    QList<QWidget *> &pool = mPools[row.kind];
    if (pool.size() < kLazyPoolLimit)
        pool.append(row.widget);
    else
        row.widget->deleteLater();
}

void LazyListLayout::recycleOutside(int first, int last) {
    // The row holding the focus stays built until the focus leaves it: hidden, it would hand
    // the focus on through whatever the window's chain has next, each stop heard by a screen reader.
    const QWidget *focused = QApplication::focusWidget();
    for (auto it = mBound.begin(); it != mBound.end();) {
        const LazyRowKind *kind = mRows.kind(it->second.kind);
        const bool holdsFocus = focused && (focused == it->second.widget || it->second.widget->isAncestorOf(focused));
        const bool keep = (kind && kind->keepAlive) || holdsFocus;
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
std::vector<LazyListLayout::BoundRow> LazyListLayout::takeBound() {
    std::vector<BoundRow> taken;
    taken.reserve(mBound.size());
    for (auto &[row, bound] : mBound)
        taken.push_back(bound);
    mBound.clear();
    return taken;
}

std::optional<LazyListLayout::BoundRow> LazyListLayout::takeFocusedRow() {
    const QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return std::nullopt;
    for (auto it = mBound.begin(); it != mBound.end(); ++it)
        if (focused == it->second.widget || it->second.widget->isAncestorOf(focused)) {
            BoundRow row = it->second;
            mBound.erase(it);
            return row;
        }
    return std::nullopt;
}

void LazyListLayout::recycleAll(const std::vector<BoundRow> &rows) {
    QScopedValueRollback<bool> recycling(mRecycling, true);
    for (const BoundRow &row : rows)
        recycle(row);
}

void LazyListLayout::clearBound() {
    recycleAll(takeBound());
}

int LazyListLayout::measureAt(QWidget *widget, int width) {
    int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (h < 0)
        h = widget->sizeHint().height();
    return std::clamp(h, widget->minimumHeight(), widget->maximumHeight());
}

bool LazyListLayout::remeasureBound() {
    bool changed = false;
    for (auto &[row, bound] : mBound) {
        if (row >= mRows.size())
            continue;
        if (mRows.setRemeasured(row, bound.kind, measure(bound.widget)))
            changed = true;
    }
    return changed;
}

void LazyListLayout::placeRows() {
    const int x = mRows.padding().left();
    const int width = rowWidth();
    for (auto &[row, bound] : mBound) {
        const QRect g(x, mRows.top(row) - mScrollY, width, mRows.height(row));
        if (bound.widget->geometry() != g)
            bound.widget->setGeometry(g);
        if (bound.widget->isHidden())
            bound.widget->show();
    }
}

#include "moc_lazy_list_layout.cpp"
