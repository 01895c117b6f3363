#include "widgets/kit/lists/lazy_list.h"

#include <climits>

void LazyList::keepHeight(int row, int kind, int height) {
    if (isUniform(kind))
        mUniformHeights.insert(kind, height);
    else
        mHeightByKey.insert(mModel->keyAt(row), height);
}

void LazyList::newHeights(int first, int count) {
    int runKind = INT_MIN;
    bool runUniform = false;
    for (int r = first; r < first + count; ++r) {
        const int kind = mModel->kindAt(r);
        if (kind != runKind) {
            runKind = kind;
            runUniform = isUniform(kind);
        }
        mRowKinds[size_t(r)] = kind;
        mMeasuredIn[size_t(r)] = 0;
        if (runUniform) { // counts with the kind's height: no key asked, nothing looked up
            mHeights[size_t(r)] = 0;
            mKnown[size_t(r)] = 0;
            continue;
        }
        const auto cached = mHeightByKey.constFind(mModel->keyAt(r));
        const bool known = cached != mHeightByKey.cend();
        mHeights[size_t(r)] = known ? *cached : 0;
        mKnown[size_t(r)] = known;
    }
}

void LazyList::onReset() {
    stopScrollAnimation();
    mPendingScroll.reset();
    clearBound();
    const int n = rowCount();
    mRowKinds.assign(size_t(n), 0);
    mHeights.assign(size_t(n), 0);
    mKnown.assign(size_t(n), 0);
    mMeasuredIn.assign(size_t(n), 0);
    newHeights(0, n);
    // Keep the row that was first on screen where it was, if it is still there.
    int anchor = -1;
    if (mAnchor.row >= 0) {
        for (int r = 0; r < n; ++r) {
            if (mModel->keyAt(r) == mAnchor.key) {
                anchor = r;
                break;
            }
        }
    }
    mAnchor.row = anchor;
    invalidateOffsets();
    scheduleLayout();
}

void LazyList::onInserted(int first, int count) {
    const int oldN = int(mHeights.size());
    if (count <= 0 || first < 0 || first > oldN || oldN + count != rowCount())
        return onReset();
    ensureOffsets();
    const bool showedEnd = mFollowEnd && oldN > 0 && mScrollY >= maxScroll();

    mRowKinds.insert(mRowKinds.begin() + first, size_t(count), 0);
    mHeights.insert(mHeights.begin() + first, size_t(count), 0);
    mKnown.insert(mKnown.begin() + first, size_t(count), 0);
    mMeasuredIn.insert(mMeasuredIn.begin() + first, size_t(count), 0);
    newHeights(first, count);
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
        mPendingScroll = PendingScroll{-1, ScrollHint::Bottom};
    invalidateOffsets();
    scheduleLayout();
}

// Heights are kept by key so a row that comes back keeps its size; the keys of removed rows
// are dropped once they outnumber the rows, so a long-running feed does not grow the cache.
void LazyList::pruneHeightCache() {
    const int n = rowCount();
    if (mHeightByKey.size() <= 2 * qsizetype(n) + 64)
        return;
    QHash<QString, int> kept;
    kept.reserve(n);
    for (int r = 0; r < n; ++r) {
        if (isUniform(mRowKinds[size_t(r)]))
            continue;
        const QString key = mModel->keyAt(r);
        const auto it = mHeightByKey.constFind(key);
        if (it != mHeightByKey.cend())
            kept.insert(key, it.value());
    }
    mHeightByKey.swap(kept);
}

void LazyList::onRemoved(int first, int count) {
    const int oldN = int(mHeights.size());
    if (count <= 0 || first < 0 || first + count > oldN || oldN - count != rowCount())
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
    pruneHeightCache();
    mRowKinds.erase(mRowKinds.begin() + first, mRowKinds.begin() + end);
    mHeights.erase(mHeights.begin() + first, mHeights.begin() + end);
    mKnown.erase(mKnown.begin() + first, mKnown.begin() + end);
    mMeasuredIn.erase(mMeasuredIn.begin() + first, mMeasuredIn.begin() + end);

    const int n = oldN - count;
    if (mAnchor.row >= end) {
        mAnchor.row -= count;
    } else if (mAnchor.row >= first) {
        // The first row on screen went: the row after it takes its place.
        mAnchor.row = n > 0 ? std::min(first, n - 1) : -1;
        mAnchor.delta = std::min(mAnchor.delta, 0);
        mAnchor.key = mAnchor.row >= 0 ? mModel->keyAt(mAnchor.row) : QString();
    }
    for (std::optional<PendingScroll> *p : {&mPendingScroll, &mAnimatedTarget}) {
        if (!*p || (*p)->row < first)
            continue;
        if ((*p)->row < end)
            p->reset();
        else
            (*p)->row -= count;
    }
    invalidateOffsets();
    scheduleLayout();
    recycleAll(gone);
}

void LazyList::onChanged(int first, int count) {
    const int n = int(mHeights.size());
    if (n != rowCount())
        return onReset();
    first = std::max(0, first);
    const int last = std::min(n, first + count) - 1;
    if (last < first)
        return;
    for (int r = first; r <= last; ++r) {
        mMeasuredIn[size_t(r)] = 0;
        mRowKinds[size_t(r)] = mModel->kindAt(r);
    }
    // Only the rows on screen are bound again, however many changed.
    for (auto it = mBound.lower_bound(first); it != mBound.end() && it->first <= last;) {
        const int r = it->first;
        const int kind = mRowKinds[size_t(r)];
        if (kind != it->second.kind) {
            recycle(it->second);
            it = mBound.erase(it);
            continue;
        }
        if (const auto k = mKinds.constFind(kind); k != mKinds.cend() && k->bind)
            k->bind(it->second.widget, r);
        ++it;
    }
    scheduleLayout();
}
