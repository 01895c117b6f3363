#pragma once

#include "choosing/screens/tariff_detail_page.h"

class KitButton;
class KitPageBar;
class QScrollArea;
class QVBoxLayout;

// The standard look of the tariff page, in the application's palette: a bar with the tariff's
// and provider's names and a share action; the sections "Параметры тарифа", "Включено",
// "Локация" and "Отзывы" with the review action under them; "Купить" and "Спросить провайдера"
// in a bar at the bottom. Everything shows the live provider and tariff.
//
// Objects tests find: "tariffShareButton", "tariffScroll", "tariffSections" (rebuilt on every
// change), "tariffName", "tariffLteChip", "tariffRating", "tariffPrice", "tariffPeriod",
// "tariffConfigBox" (with "tariffConfigLabel" and "tariffConfigValue"), "tariffIncludedRow",
// "tariffLocationChip", "tariffLocationsEmpty", "tariffReviewsEmpty", the review action
// ("tariffReviewProgress", "tariffWriteReview", "tariffSupportNote" and "tariffSupportButton",
// "tariffOneReviewNote"), "tariffBuyButton", "tariffAskButton".
class TariffDetailStandardScreen : public TariffDetailPage {
    Q_OBJECT
public:
    TariffDetailStandardScreen(CatalogProvider provider, CatalogTariff tariff, QWidget *parent = nullptr);

    KitPageBar *pageBar() const { return mBar; }
    QWidget *sections() const { return mSections; }
    KitButton *buyButton() const { return mBuy; }
    KitButton *askButton() const { return mAsk; }

protected:
    void rebuild() override;
    void busyChanged(bool busy) override;
    void paintEvent(QPaintEvent *event) override;

    QWidget *sectionLabel(const QString &title) override;
    QWidget *paramsSection(const TariffPagePair &live) override;
    QWidget *includedSection(const QStringList &items) override;
    QWidget *locationsSection(const QStringList &locations) override;
    QWidget *noReviewsNote(const QString &text) override;
    QWidget *reviewCard(const ProviderReview &review) override;
    QWidget *reviewAction() override;

private:

    KitPageBar *mBar;
    QScrollArea *mScroll = nullptr;
    QVBoxLayout *mContentColumn;
    QWidget *mSections = nullptr;
    KitButton *mBuy;
    KitButton *mAsk;
};
