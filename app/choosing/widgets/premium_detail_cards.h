#pragma once

#include "catalog/catalog_models.h"
#include "reviews/provider_review.h"
#include "widgets/kit/controls/pressable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

// The dark cards of the premium pages: the tariff tile of the premium provider page's grid, the
// tile of its similar-providers strip and the review card of the premium provider and tariff
// pages.

// A corner label of the tariff tile: a small pill on a two-colour gradient, 10-point extra-bold
// white text ("ХИТ", "-20%").
class PremiumCornerBadge : public QWidget {
    Q_OBJECT
public:
    PremiumCornerBadge(const QString &label, QRgb from, QRgb to, QWidget *parent = nullptr);
    QString label() const { return mLabel; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    QRgb mFrom;
    QRgb mTo;
};

// One tariff of the premium grid, filling its 280-point cell: corner labels ("ХИТ", the
// discount), the name, the devices, the price (a discount shows the price on the brand gradient
// and the former one struck through), "в месяц", the first three inclusions and "+n еще", and
// the "Выбрать" bar at the bottom. A popular tariff sits on a violet-to-crimson gradient with a
// violet glow. A tap anywhere plays the secondary tap haptic and then runs onTap.
class RedesignTariffGridCard : public Pressable {
    Q_OBJECT
public:
    static constexpr int kHeight = 280;

    RedesignTariffGridCard(CatalogTariff tariff, std::function<void()> onTap, QWidget *parent = nullptr);

    const CatalogTariff &tariff() const { return mTariff; }
    // Whole roubles of a price text: its ASCII digits as one number; none without a digit or
    // beyond 64 bits ("₽1 290/мес" → 1290, "бесплатно" → none).
    static std::optional<qint64> priceRub(const QString &price);
    QStringList badgeLabels() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tapped();

    CatalogTariff mTariff;
    std::function<void()> mOnTap;
    bool mPopular;
};

// One provider of the premium similar-providers strip: a 148-point square with the avatar, the
// name, the rating and "от <price>/мес". A tap runs onTap.
class RedesignSimilarProviderTile : public Pressable {
    Q_OBJECT
public:
    static constexpr int kEdge = 148;

    RedesignSimilarProviderTile(CatalogProvider provider, std::function<void()> onTap, QWidget *parent = nullptr);

    const CatalogProvider &provider() const { return mProvider; }
    QSize sizeHint() const override { return QSize(kEdge, kEdge); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CatalogProvider mProvider;
};

// One review on the premium pages: the author's letter on a brand-gradient circle, the author,
// five stars (gold up to the rounded rating), how long ago it was written and the whole comment.
// The pros and cons are not shown.
class ProviderDetailReviewCard : public QWidget {
    Q_OBJECT
public:
    explicit ProviderDetailReviewCard(ProviderReview review, QWidget *parent = nullptr);

    const ProviderReview &review() const { return mReview; }
    // The relative date as shown (taken when the card was made).
    QString dateText() const;
    int goldStars() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderReview mReview;
};
