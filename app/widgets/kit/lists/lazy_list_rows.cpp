/*
 * Keeps per-row kinds and heights in parallel vectors and turns them into positions by running
 * sums. Model changes resize all the vectors together and mark the offsets dirty; ensureOffsets()
 * then fills in estimates for unmeasured rows and sums up, and rowsBetween() searches the result.
 * Measures carry the generation they were taken in, so a new width makes them stale while their
 * heights still serve for layout. Geometry must be read only after ensureOffsets() has followed
 * the latest change.
 */
#include "widgets/kit/lists/lazy_list_rows.h"

#include <algorithm>
#include <climits>

namespace {

// Height of a row whose kind has no estimate and no measured row yet.
constexpr int kLazyFallbackRowHeight = 100;

} // namespace

void LazyListRows::setModel(LazyListModel *model) {
    mModel = model;
    mHeightByKey.clear(); // keys of another model may name other things
    mUniformHeights.clear();
}

int LazyListRows::findKey(const QString &key) const {
    const int n = size();
    for (int r = 0; r < n; ++r) {
        if (mModel->keyAt(r) == key)
            return r;
    }
    return -1;
}

void LazyListRows::setKind(int kind, LazyRowKind rowKind) {
    mKinds.insert(kind, std::move(rowKind));
    // The old height was measured on widgets of the replaced kind.
    mUniformHeights.remove(kind);
    invalidateOffsets();
}

const LazyRowKind *LazyListRows::kind(int kind) const {
    const auto k = mKinds.constFind(kind);
    return k == mKinds.cend() ? nullptr : &*k;
}

bool LazyListRows::isUniform(int kind) const {
    const auto k = mKinds.constFind(kind);
    return k != mKinds.cend() && k->uniformHeight;
}

void LazyListRows::setPadding(const QMargins &padding) {
    mPadding = padding;
    invalidateOffsets();
}

void LazyListRows::setSpacing(int spacing) {
    mSpacing = std::max(0, spacing);
    invalidateOffsets();
}

int LazyListRows::estimateFor(int kind) const {
    // A uniform kind's last measure wins over its declared estimate, and the average comes last:
    // measured heights of 40, 50 and 61 give 151 / 3 = 50.
    if (const auto u = mUniformHeights.constFind(kind); u != mUniformHeights.cend())
        return *u;
    if (const auto k = mKinds.constFind(kind); k != mKinds.cend() && k->estimatedHeight > 0)
        return k->estimatedHeight;
    if (const auto s = mKindStats.constFind(kind); s != mKindStats.cend() && s->second > 0)
        return int(s->first / s->second);
    return kLazyFallbackRowHeight;
}

// --- following the model ----------------------------------------------------------------------

void LazyListRows::keepHeight(int row, int kind, int height) {
    if (isUniform(kind))
        mUniformHeights.insert(kind, height);
    else
        mHeightByKey.insert(mModel->keyAt(row), height);
}

// Expects the vectors to have their new size and the model to hold the rows already, since kinds
// and keys are asked at the new positions.
void LazyListRows::newHeights(int first, int count) {
    int runKind = INT_MIN;
    bool runUniform = false;
    for (int r = first; r < first + count; ++r) {
        const int kind = mModel->kindAt(r);
        if (kind != runKind) {
            runKind = kind;
            runUniform = isUniform(kind);
        }
        mRowKinds[size_t(r)] = kind;
        // Generations start at 1, so 0 marks the row as not measured; even a height found by key
        // below is only used until the row is bound and measured.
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

void LazyListRows::reset() {
    const int n = modelCount();
    mRowKinds.assign(size_t(n), 0);
    mHeights.assign(size_t(n), 0);
    mKnown.assign(size_t(n), 0);
    mMeasuredIn.assign(size_t(n), 0);
    newHeights(0, n);
    invalidateOffsets();
}

void LazyListRows::insert(int first, int count) {
    // All four vectors open the same gap, keeping one index per row; newHeights() then overwrites
    // the placeholders.
    mRowKinds.insert(mRowKinds.begin() + first, size_t(count), 0);
    mHeights.insert(mHeights.begin() + first, size_t(count), 0);
    mKnown.insert(mKnown.begin() + first, size_t(count), 0);
    mMeasuredIn.insert(mMeasuredIn.begin() + first, size_t(count), 0);
    newHeights(first, count);
    invalidateOffsets();
}

// The keys of removed rows are dropped once they outnumber the rows, so a long-running feed does
// not grow the cache.
void LazyListRows::pruneHeightCache() {
    const int n = modelCount();
    // The slack keeps this full pass rare: with 100 rows nothing is rebuilt until more than 264
    // heights are kept.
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

void LazyListRows::remove(int first, int count) {
    const int end = first + count;
    pruneHeightCache();
    mRowKinds.erase(mRowKinds.begin() + first, mRowKinds.begin() + end);
    mHeights.erase(mHeights.begin() + first, mHeights.begin() + end);
    mKnown.erase(mKnown.begin() + first, mKnown.begin() + end);
    mMeasuredIn.erase(mMeasuredIn.begin() + first, mMeasuredIn.begin() + end);
    invalidateOffsets();
}

void LazyListRows::change(int first, int last) {
    for (int r = first; r <= last; ++r) {
        // Only the measure is dropped. A row measured before keeps its old height until it is
        // bound again, so the rows below do not jump early.
        mMeasuredIn[size_t(r)] = 0;
        mRowKinds[size_t(r)] = mModel->kindAt(r);
    }
}

// --- measures ---------------------------------------------------------------------------------

std::optional<int> LazyListRows::uniformHeightNow(int kind) const {
    const auto uniform = mUniformHeights.constFind(kind);
    // A kind never measured yields 0 here, which differs from the starting generation. After
    // startGeneration() the old height is refused too, though estimateFor() goes on using it.
    if (uniform == mUniformHeights.cend() || mUniformMeasuredIn.value(kind) != mGeneration)
        return std::nullopt;
    return *uniform;
}

bool LazyListRows::setMeasured(int row, int kind, int height) {
    if (isUniform(kind))
        mUniformMeasuredIn.insert(kind, mGeneration);
    // Must run before mKnown is set: a row enters its kind's average once, and measuring it again
    // at another width adds nothing.
    if (!mKnown[size_t(row)]) {
        auto &stats = mKindStats[kind];
        stats.first += height;
        ++stats.second;
    }
    mKnown[size_t(row)] = 1;
    mMeasuredIn[size_t(row)] = mGeneration;
    keepHeight(row, kind, height);
    // The stored height may be an estimate, so a measure that equals it moves nothing. On true the
    // offsets are outdated but not marked so here, unlike in setRemeasured(); that is left to the
    // caller.
    if (height == mHeights[size_t(row)])
        return false;
    mHeights[size_t(row)] = height;
    return true;
}

bool LazyListRows::setRemeasured(int row, int kind, int height) {
    // Meant for rows that went through setMeasured(): mKnown is not set here, and ensureOffsets()
    // would overwrite the height of an unknown row with an estimate.
    if (height == mHeights[size_t(row)])
        return false;
    mHeights[size_t(row)] = height;
    keepHeight(row, kind, height);
    invalidateOffsets();
    return true;
}

// --- geometry ---------------------------------------------------------------------------------

void LazyListRows::ensureOffsets() {
    const int n = size();
    if (!mOffsetsDirty && int(mOffsets.size()) == n + 1)
        return;
    // There is one entry more than rows, the end of the last row, so an empty list still has a
    // single 0 for contentHeight() to read. Heights 30, 50 and 20 with spacing 10 give 0, 40, 100
    // and 120; no spacing follows the last row.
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
            // Estimates are written again on each rebuild, so unmeasured rows follow their kind's
            // average as it changes.
            mHeights[size_t(r)] = runEstimate;
        }
        mOffsets[size_t(r)] = y;
        y += mHeights[size_t(r)] + (r + 1 < n ? mSpacing : 0);
    }
    mOffsets[size_t(n)] = y;
    mOffsetsDirty = false;
}

std::pair<int, int> LazyListRows::rowsBetween(int top, int bottom) const {
    const int n = size();
    if (n == 0)
        return {0, -1};
    // The search leaves out the final end entry, so first cannot pass the last row. With the
    // offsets 0, 40, 100 and no padding, the range [35, 100) first finds row 0; it ends at 30, so
    // first becomes 1. The row starting at 100 is outside, so last is 1 as well.
    const auto begin = mOffsets.begin();
    const auto end = mOffsets.begin() + n;
    int first = std::max(0, int(std::upper_bound(begin, end, top - mPadding.top()) - begin) - 1);
    // That row may end in the spacing above top.
    if (first + 1 < n && this->bottom(first) <= top)
        ++first;
    const int last = int(std::lower_bound(begin, end, bottom - mPadding.top()) - begin) - 1;
    // A range lying wholly in a gap, such as [32, 38) there, would give last 0 below first 1; the
    // clamp returns row 1 instead of an inverted pair.
    return {first, std::clamp(last, first, n - 1)};
}
