#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <utility>
#include <vector>

// Rows of a lazy list (widgets/kit/lists/lazy_list.h): how many, the kind of each (which row widget
// shows it) and a key per row that names the same item across changes (the list keeps its
// scroll position and measured heights by key). Keys are unique within the model.
//
// After changing its rows a model emits exactly one of the signals below, describing the change
// it has already made; row numbers are those after the change (rowsRemoved: before it).
class LazyListModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int count() const = 0;
    virtual int kindAt(int row) const = 0;
    virtual QString keyAt(int row) const = 0;

Q_SIGNALS:
    // Everything may have changed.
    void modelReset();
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);
    // The rows keep their keys and kinds but show something else (their height may change).
    void rowsChanged(int first, int count);
};

// A lazy-list model over a vector of items: kind and key come from functions of an item.
//
//     LazyVectorModel<FeedItem> feed([](const FeedItem &i) { return i.kind; },
//                                    [](const FeedItem &i) { return i.id; });
//     feed.setItems(buildFeed());   // emits the smallest insert/remove/change it can find
template <typename T>
class LazyVectorModel : public LazyListModel {
public:
    using KindOf = std::function<int(const T &)>;
    using KeyOf = std::function<QString(const T &)>;

    LazyVectorModel(KindOf kindOf, KeyOf keyOf, QObject *parent = nullptr)
        : LazyListModel(parent), mKindOf(std::move(kindOf)), mKeyOf(std::move(keyOf)) {}

    int count() const override { return int(mItems.size()); }
    int kindAt(int row) const override { return mKinds.at(size_t(row)); }
    QString keyAt(int row) const override { return mKeys.at(size_t(row)); }

    const T &at(int row) const { return mItems.at(size_t(row)); }
    const std::vector<T> &items() const { return mItems; }

    // Replaces every row and says so with one reset.
    void reset(std::vector<T> items) {
        mItems = std::move(items);
        mKeys.clear();
        mKinds.clear();
        for (const T &item : mItems) {
            mKeys.push_back(mKeyOf(item));
            mKinds.push_back(mKindOf(item));
        }
        Q_EMIT modelReset();
    }

    // Replaces every row, described as edits: rows kept at the start and at the end (same keys)
    // stay, the rows between are removed and inserted. A prepended page of a chat is then one
    // insert at 0, a new message one insert at the end. Kept rows whose item changed (by
    // operator== when T has one, else every kept row) are reported changed.
    void setItems(std::vector<T> items) {
        std::vector<QString> keys;
        keys.reserve(items.size());
        for (const T &item : items)
            keys.push_back(mKeyOf(item));
        const size_t oldN = mItems.size();
        const size_t newN = items.size();
        size_t head = 0;
        while (head < oldN && head < newN && mKeys[head] == keys[head])
            ++head;
        size_t tail = 0;
        while (tail < oldN - head && tail < newN - head && mKeys[oldN - 1 - tail] == keys[newN - 1 - tail])
            ++tail;

        // Which kept rows show something new (kinds must match, else the row is replaced).
        std::vector<bool> changed(newN, false);
        for (size_t i = 0; i < newN; ++i) {
            if (i >= head && i < newN - tail)
                continue;
            const size_t old = i < head ? i : oldN - (newN - i);
            if constexpr (std::equality_comparable<T>)
                changed[i] = !(mItems[old] == items[i]);
            else
                changed[i] = true;
        }

        const int removed = int(oldN - head - tail);
        if (removed > 0) {
            eraseRows(int(head), removed);
            Q_EMIT rowsRemoved(int(head), removed);
        }
        const int inserted = int(newN - head - tail);
        if (inserted > 0) {
            mItems.insert(mItems.begin() + qsizetype(head), std::make_move_iterator(items.begin() + qsizetype(head)),
                          std::make_move_iterator(items.begin() + qsizetype(newN - tail)));
            refreshMeta(int(head), inserted, true);
            Q_EMIT rowsInserted(int(head), inserted);
        }
        // Kept rows that changed, in runs; a kept row whose kind changed is removed and inserted.
        for (size_t i = 0; i < newN;) {
            if (!changed[i]) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < newN && changed[end] && mKindOf(items[end]) == mKinds[end])
                ++end;
            if (end == i) { // kind changed
                eraseRows(int(i), 1);
                Q_EMIT rowsRemoved(int(i), 1);
                mItems.insert(mItems.begin() + qsizetype(i), std::move(items[i]));
                refreshMeta(int(i), 1, true);
                Q_EMIT rowsInserted(int(i), 1);
                ++i;
                continue;
            }
            for (size_t j = i; j < end; ++j)
                mItems[j] = std::move(items[j]);
            refreshMeta(int(i), int(end - i), false);
            Q_EMIT rowsChanged(int(i), int(end - i));
            i = end;
        }
    }

    void insert(int row, std::vector<T> items) {
        if (items.empty())
            return;
        row = std::clamp(row, 0, count());
        const int n = int(items.size());
        mItems.insert(mItems.begin() + row, std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
        refreshMeta(row, n, true);
        Q_EMIT rowsInserted(row, n);
    }
    void append(std::vector<T> items) { insert(count(), std::move(items)); }

    void remove(int row, int n = 1) {
        if (row < 0 || n <= 0 || row >= count())
            return;
        n = std::min(n, count() - row);
        eraseRows(row, n);
        Q_EMIT rowsRemoved(row, n);
    }

    // Puts item in place of row's; a new key or kind makes that a removal and an insert.
    void replace(int row, T item) {
        if (row < 0 || row >= count())
            return;
        if (mKeyOf(item) != mKeys[size_t(row)] || mKindOf(item) != mKinds[size_t(row)]) {
            remove(row);
            insert(row, {std::move(item)});
            return;
        }
        mItems[size_t(row)] = std::move(item);
        Q_EMIT rowsChanged(row, 1);
    }

private:
    void eraseRows(int row, int n) {
        mItems.erase(mItems.begin() + row, mItems.begin() + row + n);
        mKeys.erase(mKeys.begin() + row, mKeys.begin() + row + n);
        mKinds.erase(mKinds.begin() + row, mKinds.begin() + row + n);
    }
    // Keys and kinds of mItems[row, row + n); inserted: those rows are new in mItems.
    void refreshMeta(int row, int n, bool inserted) {
        if (inserted) {
            mKeys.insert(mKeys.begin() + row, size_t(n), QString());
            mKinds.insert(mKinds.begin() + row, size_t(n), 0);
        }
        for (int i = row; i < row + n; ++i) {
            mKeys[size_t(i)] = mKeyOf(mItems[size_t(i)]);
            mKinds[size_t(i)] = mKindOf(mItems[size_t(i)]);
        }
    }

    KindOf mKindOf;
    KeyOf mKeyOf;
    std::vector<T> mItems;
    std::vector<QString> mKeys;
    std::vector<int> mKinds;
};
