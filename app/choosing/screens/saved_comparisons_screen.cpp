/*
 * Lists the stored comparison snapshots and lets the user open or delete one. Each read goes
 * through reload(), which asks ComparisonStore for the summaries and fills mList and the row model
 * together; showBody() then turns the loading flags and mList into one page of the stack. A card
 * looks up its row when it is clicked and passes that row's id to open() or remove(), so the store
 * is addressed by id and not by position. A successful removal leads into another reload(), and
 * failures of all three operations are reported through tellFailure().
 */
#include "choosing/screens/saved_comparisons_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "choosing/comparison_controller.h"
#include "choosing/screens/comparison_sheet_parts.h"
#include "haptics/app_haptics.h"
#include "navigation/app_shell_service.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

namespace {
constexpr int kSavedCardEstimate = 76;

// One saved snapshot: its title, its kind and a delete button; the card itself opens it.
class SavedComparisonCard : public KitCard {
public:
    // The labels start empty because the list creates a card before it has a row for it;
    // setSummary() fills them when the row is bound.
    SavedComparisonCard()
        : KitCard(KitCard::Variant::Outlined), mTitle(new KitLabel(QString(), &AppTypography::navTitle)),
          mKind(new KitLabel(QString(), &AppTypography::navSubtitle)),
          mDelete(new KitIconButton(AppIcon::Trash, KitColor::TextSecondary)) {
        setObjectName(QStringLiteral("savedComparisonCard"));
        setClickable(true);
        setCornerRadius(12);
        mTitle->setObjectName(QStringLiteral("savedComparisonTitle"));
        mKind->setObjectName(QStringLiteral("savedComparisonKind"));
        mDelete->setObjectName(QStringLiteral("savedComparisonDelete"));
        mDelete->setToolTip(QStringLiteral("Удалить"));
        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        texts->addWidget(mTitle);
        texts->addWidget(mKind);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch of 1 gives the texts all the spare width, which keeps the delete button at
        // the right edge however short the title is.
        row->addLayout(texts, 1);
        row->addWidget(mDelete, 0, Qt::AlignVCenter);
        contentLayout()->setContentsMargins(16, 12, 8, 12);
        contentLayout()->addLayout(row);
        connect(mDelete, &QAbstractButton::clicked, this, [this] {
            // Calling an empty std::function throws, so a card whose owner has set no handler
            // ignores the button.
            if (onDelete)
                onDelete();
        });
    }

    // Set once when the card is created and left alone when setSummary() gives the card other
    // data, so a handler must not capture a row number or an id.
    std::function<void()> onDelete;

    void setSummary(const SavedComparisonSummary &summary) {
        mTitle->setText(summary.title);
        // Only the exact text "providers" gives the first label; every other kind, an empty one
        // included, is shown as tariffs.
        mKind->setText(summary.kind == QStringLiteral("providers") ? QStringLiteral("Провайдеры")
                                                                     : QStringLiteral("Тарифы"));
    }

private:
    KitLabel *mTitle;
    KitLabel *mKind;
    KitIconButton *mDelete;
};

} // namespace

// The model's first function puts each summary in kind 0, which must match the number given to
// setRowKind() below; the second makes the snapshot id the key of its row.
SavedComparisonsScreen::SavedComparisonsScreen(QWidget *parent)
    : QWidget(parent), mStack(new QStackedWidget), mState(new KitStateView),
      mEmpty(new KitLabel(QStringLiteral("Пока нет сохранённых сравнений"),
                          KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary))),
      mListView(new LazyList),
      mModel(new LazyVectorModel<SavedComparisonSummary>([](const SavedComparisonSummary &) { return 0; },
                                                         [](const SavedComparisonSummary &s) { return s.id; }, this)) {
    setObjectName(QStringLiteral("SavedComparisonsScreen"));
    repaintOnThemeChange(this);
    mHeader = comparisonPageHeader(QStringLiteral("Сохранённые сравнения"), QStringLiteral("До 50 последних снимков"),
                                   [this] { Navigator::finish(this); });

    mState->setObjectName(QStringLiteral("savedComparisonsState"));
    connect(mState, &KitStateView::retryRequested, this, &SavedComparisonsScreen::reload);
    mEmpty->setObjectName(QStringLiteral("savedComparisonsEmpty"));
    mEmpty->setAlignment(Qt::AlignCenter);
    mEmpty->setWordWrap(true);
    mListView->setObjectName(QStringLiteral("savedComparisonsList"));
    mListView->setContentPadding(QMargins(16, 12, 16, 16));
    mListView->setSpacing(8);
    LazyRowKind kind;
    kind.create = [this]() -> QWidget * {
        auto *card = new SavedComparisonCard;
        // Rows move when the list changes: each handler asks for the card's row when it fires.
        connect(card, &Pressable::clicked, this, [this, card] {
            // A negative row means that the card stands for no row at this moment; the tap is then
            // dropped, as the model could not be indexed with it.
            const int row = mListView->rowOf(card);
            if (row >= 0)
                open(mModel->at(row).id);
        });
        card->onDelete = [this, card] {
            const int row = mListView->rowOf(card);
            if (row >= 0)
                remove(mModel->at(row).id);
        };
        return card;
    };
    // The cast is unchecked and relies on create above returning a SavedComparisonCard for this
    // kind.
    kind.bind = [this](QWidget *widget, int row) { static_cast<SavedComparisonCard *>(widget)->setSummary(mModel->at(row)); };
    kind.estimatedHeight = kSavedCardEstimate;
    // The kind is registered before the model is set, so the list knows how to build a row by the
    // time it has any.
    mListView->setRowKind(0, std::move(kind));
    mListView->setModel(mModel);

    // showBody() selects pages by widget and not by index, so the order in which they are added
    // here carries no meaning.
    mStack->addWidget(mState);
    mStack->addWidget(mEmpty);
    mStack->addWidget(mListView);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mStack, 1);

    // mLoading is initially true, so this shows the progress indicator until the queued read
    // begins.
    showBody();
    // From the event loop: by then the page is on its navigator, where a failure can be told.
    QMetaObject::invokeMethod(this, &SavedComparisonsScreen::reload, Qt::QueuedConnection);
}

SavedComparisonsScreen::Body SavedComparisonsScreen::body() const {
    // Loading is tested first, so a repeated read, such as the one after a deletion, covers the
    // existing cards with the progress indicator.
    if (mLoading)
        return Body::Loading;
    // A failure takes over the page only while no read has succeeded. If three cards were listed
    // and the next read fails, the result is List again with those three.
    if (mFailed && !mLoadedOnce)
        return Body::Error;
    return mList.isEmpty() ? Body::Empty : Body::List;
}

QWidget *SavedComparisonsScreen::card(int row) const { return mListView->rowWidget(row); }

void SavedComparisonsScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

void SavedComparisonsScreen::reload() {
    const quint64 epoch = ++mReloadEpoch;
    mLoading = true;
    showBody();
    runGuarded(
        this, QStringLiteral("ComparisonStore.listSummaries"), ComparisonStore::instance().listSummaries(),
        [this, epoch](QList<SavedComparisonSummary> summaries) {
            // With two reads under way the counter stands at 2, so the answer that captured 1
            // returns here without touching the flags, and the indicator stays until the second
            // read ends.
            if (epoch != mReloadEpoch)
                return;
            mList = std::move(summaries);
            // body() looks at mList while the cards and their handlers look at the model, so both
            // must be replaced in the same step with the same order.
            mModel->setItems(std::vector<SavedComparisonSummary>(mList.cbegin(), mList.cend()));
            mLoading = false;
            // No later failure clears this flag, which is what keeps body() from returning to the
            // error page.
            mLoadedOnce = true;
            mFailed = false;
            showBody();
        },
        [this, epoch](const std::exception &) {
            // An outdated failure is dropped silently too, or it would announce an error while a
            // newer read is still running.
            if (epoch != mReloadEpoch)
                return;
            // mList and the model are left as they were, so showBody() can bring back the previous
            // content.
            mLoading = false;
            mFailed = true;
            showBody();
            tellFailure(QStringLiteral("Не удалось загрузить сохранённые сравнения"));
        });
}

void SavedComparisonsScreen::showBody() {
    switch (body()) {
    case Body::Loading:
        mState->setLoading();
        mStack->setCurrentWidget(mState);
        break;
    case Body::Error:
        mState->setError({.title = QStringLiteral("Не удалось загрузить сравнения")});
        mStack->setCurrentWidget(mState);
        break;
    case Body::Empty:
        mStack->setCurrentWidget(mEmpty);
        break;
    case Body::List:
        mStack->setCurrentWidget(mListView);
        break;
    }
}

// Nothing is taken out of the list locally: the card goes only once the store has confirmed the
// removal and been read again, so a failed removal leaves the list as it was.
void SavedComparisonsScreen::remove(const QString &id) {
    runGuarded(
        this, QStringLiteral("ComparisonStore.remove"), ComparisonStore::instance().remove(id), [this] { reload(); },
        [this](const std::exception &) { tellFailure(QStringLiteral("Не удалось удалить сравнение")); });
}

void SavedComparisonsScreen::open(const QString &id) {
    ComparisonController *comparison = ComparisonScope::maybeOf(this);
    if (!comparison) {
        tellFailure(QStringLiteral("Не удалось открыть сравнение"));
        return;
    }
    const CatalogController *catalog = CatalogScope::maybeOf(this);
    // Without a catalogue in scope the load is still attempted with an empty provider list,
    // whereas a missing comparison ends the method above.
    const CatalogProviderList catalogue = catalog ? catalog->providers() : CatalogProviderList();
    // The tab is switched only in the success handler, so after a failed load the user stays here
    // with the message.
    runGuarded(
        this, QStringLiteral("ComparisonStore.loadIntoController"),
        ComparisonStore::instance().loadIntoController(catalogue, *comparison, id),
        [] { AppShellService::instance().showTab(AppShellService::ComparisonTab); },
        [this](const std::exception &) { tellFailure(QStringLiteral("Не удалось открыть сравнение")); });
}

void SavedComparisonsScreen::tellFailure(const QString &text) {
    // The tremor is started as a task of its own, and the message does not wait for it to finish.
    runGuarded(this, QStringLiteral("AppHaptics.errorTremor"), AppHaptics::errorTremor());
    MessageBar::show(this, text, MessageBarOptions{.error = true});
}

#include "moc_saved_comparisons_screen.cpp"
