#pragma once

#include "utils/lazy_list_model.h"

#include <QtCore/QHash>
#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

// How rows of one kind are shown. create makes a new, unbound row widget; bind shows row on it
// (called again whenever the widget is reused for another row, or its row changed); unbind, if
// set, is told when the widget leaves the screen (cancel loads, drop images).
//
// Rows move when rows are inserted or removed above them, so a widget should not keep the row
// number it was bound to: handlers ask LazyList::rowOf(widget) when they fire.
struct LazyRowKind {
    std::function<QWidget *()> create;
    std::function<void(QWidget *, int row)> bind;
    std::function<void(QWidget *)> unbind;
    // Height assumed before a row of this kind was measured; 0: the kind's average so far.
    int estimatedHeight = 0;
    // Rows of this kind, once built, stay built (and shown, out of view) when they scroll away:
    // a header whose field keeps the keyboard focus and its text while the list scrolls.
    bool keepAlive = false;
    // Every row of this kind is as tall as the others (one line of fixed parts): rows never
    // shown count with the height the last one measured, and no height is kept per key, so
    // 100,000 new rows of the kind cost the list no key or lookup each.
    bool uniformHeight = false;
};

// The rows of a LazyList as numbers, without widgets: the model they come from, the kinds shown
// for them, each row's kind and height (measured, or its kind's estimate) and where it lies in
// the column, padding and spacing included. The layout binds and measures the widgets and tells
// this what it measured; heights are kept per key so a row that comes back keeps its size.
class LazyListRows {
public:
    // Not owned. A new model forgets the heights kept by key (its keys may name other things);
    // reset() then follows its rows.
    void setModel(LazyListModel *model);
    LazyListModel *model() const { return mModel; }
    // Rows the model has now (0 without one); size() is the rows held, which differ only until
    // the next model change is followed.
    int modelCount() const { return mModel ? mModel->count() : 0; }
    int size() const { return int(mHeights.size()); }
    bool isEmpty() const { return mHeights.empty(); }
    QString keyAt(int row) const { return mModel->keyAt(row); }
    // The kind the model says row is now (bindRow asks before the change is followed).
    int modelKindAt(int row) const { return mModel->kindAt(row); }
    // The first row whose key is key, -1 when none is.
    int findKey(const QString &key) const;

    void setKind(int kind, LazyRowKind rowKind);
    // nullptr for a kind never set.
    const LazyRowKind *kind(int kind) const;
    int kindOf(int row) const { return mRowKinds[size_t(row)]; }
    bool isUniform(int kind) const;

    // Space around all rows and between rows.
    void setPadding(const QMargins &padding);
    const QMargins &padding() const { return mPadding; }
    void setSpacing(int spacing);
    int spacing() const { return mSpacing; }

    // Following the model: every row afresh, rows inserted, removed, or changed in place.
    void reset();
    void insert(int first, int count);
    void remove(int first, int count);
    // Rows first..last show other content (maybe of another kind): measured anew when next bound.
    void change(int first, int last);

    // A new width (or style): every measure taken so far is stale, the heights stay as estimates.
    void startGeneration() { ++mGeneration; }
    bool isMeasuredNow(int row) const { return mMeasuredIn[size_t(row)] == mGeneration; }
    void forgetMeasure(int row) { mMeasuredIn[size_t(row)] = 0; }
    // The height a row of uniform kind measured at this width, none when it has to be measured.
    std::optional<int> uniformHeightNow(int kind) const;
    // Row, bound as kind, measured height at this width; true when its height changed.
    bool setMeasured(int row, int kind, int height);
    // A bound row asked for a new size and measured height; true (offsets invalid) when it changed.
    bool setRemeasured(int row, int kind, int height);
    // Row heights kept by key (bounded by about twice the rows).
    int cachedHeightCount() const { return int(mHeightByKey.size()); }

    // Geometry, after ensureOffsets: content coordinates, top padding included.
    void ensureOffsets();
    void invalidateOffsets() { mOffsetsDirty = true; }
    int top(int row) const { return mPadding.top() + mOffsets[size_t(row)]; }
    int height(int row) const { return mHeights[size_t(row)]; }
    int bottom(int row) const { return top(row) + height(row); }
    // Height of everything, padding included.
    int contentHeight() const { return mPadding.top() + mOffsets.back() + mPadding.bottom(); }
    // Rows meeting content rows [top, bottom); {0, -1} without rows.
    std::pair<int, int> rowsBetween(int top, int bottom) const;

private:
    int estimateFor(int kind) const;
    void newHeights(int first, int count);
    // Keeps a measured height: per key, or as the kind's height for a uniform kind.
    void keepHeight(int row, int kind, int height);
    void pruneHeightCache();

    QPointer<LazyListModel> mModel;
    QHash<int, LazyRowKind> mKinds;
    // Per row: its kind, height in pixels, whether it was measured (else an estimate), and
    // whether that measure is still good for the current width and style.
    std::vector<int> mRowKinds;
    std::vector<int> mHeights;
    std::vector<char> mKnown;
    std::vector<quint32> mMeasuredIn;
    quint32 mGeneration = 1;
    QHash<QString, int> mHeightByKey;
    QHash<int, std::pair<qint64, int>> mKindStats; // sum and count of measured heights
    QHash<int, int> mUniformHeights;               // last height measured, uniform kinds only
    QHash<int, quint32> mUniformMeasuredIn;        // the generation of that height
    std::vector<int> mOffsets{0}; // row tops below the top padding, then the end of the last row
    bool mOffsetsDirty = true;
    QMargins mPadding;
    int mSpacing = 0;
};
