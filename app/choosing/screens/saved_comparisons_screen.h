#pragma once

#include "choosing/comparison_store.h"
#include "utils/lazy_list_model.h"

#include <QtWidgets/QWidget>

class CatalogTabHeader;
class KitLabel;
class KitStateView;
class LazyList;
class QStackedWidget;

// The saved comparisons ("Сохранённые сравнения", "До 50 последних снимков"): the newest
// snapshots as cards (title, "Провайдеры" or "Тарифы", a delete button). A tap on a card loads
// the snapshot into the comparison, selects the comparison tab and closes the page; delete
// removes the snapshot without asking and reads the list again. The list is read when the page
// opens and after each deletion. A read that fails ends the progress indicator and says so in a
// message bar; with nothing read yet the page offers "Повторить".
class SavedComparisonsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SavedComparisonsScreen(QWidget *parent = nullptr);

    bool isLoading() const { return mLoading; }
    // The snapshots listed now, newest first.
    const QList<SavedComparisonSummary> &summaries() const { return mList; }

    CatalogTabHeader *header() const { return mHeader; }
    // What the body shows now: the progress indicator, the empty text, the error state or the list.
    enum class Body { Loading, Empty, Error, List };
    Body body() const;
    KitLabel *emptyLabel() const { return mEmpty; }
    // The progress indicator while loading, the error state after a failed first read.
    KitStateView *stateView() const { return mState; }
    LazyList *list() const { return mListView; }
    // The card of row, when it is built.
    QWidget *card(int row) const;

    // Reads the list again (what the page does when it opens and after a deletion).
    void reload();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showBody();
    void remove(const QString &id);
    void open(const QString &id);
    void tellFailure(const QString &text);

    CatalogTabHeader *mHeader;
    QStackedWidget *mStack;
    KitStateView *mState;
    KitLabel *mEmpty;
    LazyList *mListView;
    LazyVectorModel<SavedComparisonSummary> *mModel;
    QList<SavedComparisonSummary> mList;
    bool mLoading = true;
    bool mLoadedOnce = false;
    bool mFailed = false;
    // Bumped by each reload, so that an older read finishing later shows nothing.
    quint64 mReloadEpoch = 0;
};
