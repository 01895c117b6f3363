#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class CatalogController;
class ReviewsSubscription;
class TariffDetailModel;
struct ProviderReview;
struct TariffPagePair;

// What both looks of the tariff page share: the state (TariffDetailModel), its start and end,
// the actions and the order of the sections (buildSections). A look draws each section and
// rebuilds them in rebuild(), which runs again whenever the catalogue, the reviews or the
// eligibility change while the page is shown, and reflects the purchase guard in busyChanged().
//
// Start (at the end of the look's construction): a signed-in user's review stream for the
// opened provider, each list kept as the model filters it, then the eligibility check; a guest
// gets neither. End: the stream is cancelled as soon as the page is closed.
class TariffDetailPage : public QWidget {
    Q_OBJECT
public:
    ~TariffDetailPage() override;

    TariffDetailModel *model() const { return mModel; }
    const CatalogProvider &openedProvider() const;
    const CatalogTariff &openedTariff() const;
    // The review stream is open.
    bool isSubscribed() const;

    // "Купить": one purchase at a time from this page. Busy is set before anything is awaited,
    // so a second tap meanwhile does nothing; it is cleared when the purchase ends, also when it
    // fails, and the failure is then passed on.
    QCoro::Task<> purchase();
    // "Спросить провайдера": the provider's support conversation with the tariff question, then
    // back to the first page, where the support tab is in front.
    void askProvider();
    // Shares the live tariff; not awaited.
    void share();
    // "Написать отзыв": the add-review page; after a published review the catalogue's ratings and
    // the eligibility are loaded again.
    QCoro::Task<> writeReview();
    // "Написать в поддержку" after a refusal: the report thread with the platform's team.
    QCoro::Task<> supportAfterRefusal();

protected:
    TariffDetailPage(CatalogProvider provider, CatalogTariff tariff, QWidget *parent);

    // The look calls it at the end of its construction: binds the catalogue, lays the sections
    // out, then opens the review stream and starts the eligibility load.
    void start();
    virtual void rebuild() = 0;
    virtual void busyChanged(bool busy) = 0;

    // The sections in the page's order ("tariffSections"): the head, "Параметры тарифа",
    // "Включено", "Локация", "Отзывы" (the cards, or the note "tariffReviewsEmpty" when there are
    // none, then the review action, 12 below them), and the tail 20 below. Each part is the look's.
    QWidget *buildSections();
    virtual QWidget *sectionLabel(const QString &title) = 0;
    // Above the first label and after the review action; none by default.
    virtual QWidget *sectionHead(const TariffPagePair &) { return nullptr; }
    virtual QWidget *sectionTail(const TariffPagePair &) { return nullptr; }
    virtual QWidget *paramsSection(const TariffPagePair &live) = 0;
    virtual QWidget *includedSection(const QStringList &items) = 0;
    virtual QWidget *locationsSection(const QStringList &locations) = 0;
    virtual QWidget *noReviewsNote(const QString &text) = 0;
    virtual QWidget *reviewCard(const ProviderReview &review) = 0;
    // None when the eligibility offers nothing to show.
    virtual QWidget *reviewAction() = 0;

    // The slots of the controls: each starts its action guarded (failures are logged).
    void onBuyTapped();
    void onWriteReviewTapped();
    void onSupportTapped();

    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> loadCanReview();
    void bindCatalog();
    void modelChanged();
    // Listens to the provider's reviews; again after a failed load (the retry).
    void watchReviews();

    TariffDetailModel *mModel;
    std::unique_ptr<ReviewsSubscription> mSubscription;
    // Why the reviews could not be loaded; shown with a retry while there are none.
    QString mReviewsFailure;
    bool mStarted = false;
};
