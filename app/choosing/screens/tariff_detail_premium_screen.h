#pragma once

#include "choosing/screens/tariff_detail_page.h"

class QScrollArea;
class QVBoxLayout;
class TariffGlowBlob;
class TariffPremiumBottomBar;
class TariffPremiumHeader;

// The premium look of the tariff page: a black page with a violet glow behind its top right
// corner; the header (back, the tariff's name, share); a scrolling column with the price hero,
// "Параметры тарифа", "Включено", "Локация", "Отзывы" (up to six premium review cards), the
// review action and the provider's card; the bottom bar with "Купить" and "Спросить
// провайдера". Everything shows the live provider and tariff.
//
// Objects tests find, besides those of the sections: "tariffScroll", "tariffSections" (rebuilt on
// every change), "tariffReviewsEmpty", the review action ("tariffReviewProgress",
// "tariffWriteReview", "tariffSupportButton").
class TariffDetailPremiumScreen : public TariffDetailPage {
    Q_OBJECT
public:
    static constexpr int kGlowBlobSize = 320;

    TariffDetailPremiumScreen(CatalogProvider provider, CatalogTariff tariff, QWidget *parent = nullptr);

    TariffPremiumHeader *header() const { return mHeader; }
    QWidget *sections() const { return mSections; }
    TariffPremiumBottomBar *bottomBar() const { return mBottomBar; }

protected:
    void rebuild() override;
    void busyChanged(bool busy) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QWidget *sectionLabel(const QString &title) override;
    QWidget *sectionHead(const TariffPagePair &live) override;
    QWidget *sectionTail(const TariffPagePair &live) override;
    QWidget *paramsSection(const TariffPagePair &live) override;
    QWidget *includedSection(const QStringList &items) override;
    QWidget *locationsSection(const QStringList &locations) override;
    QWidget *noReviewsNote(const QString &text) override;
    QWidget *reviewCard(const ProviderReview &review) override;
    QWidget *reviewAction() override;

private:
    void replaceHeader();

    TariffGlowBlob *mGlow;
    QVBoxLayout *mPage;
    TariffPremiumHeader *mHeader = nullptr;
    QScrollArea *mScroll = nullptr;
    QVBoxLayout *mContentColumn;
    QWidget *mSections = nullptr;
    TariffPremiumBottomBar *mBottomBar;
};
