#pragma once

#include "catalog/catalog_models.h"
#include "widgets/kit/controls/pressable.h"

#include <QtWidgets/QWidget>

#include <functional>

class KitHorizontalStrip;
class KitStateView;
class KitTextRuns;

// Sections of the provider pages that sit on the palette's colours: the standard look's similar
// providers, its placeholder without tariffs and its countries line, and the page both looks
// show once the provider has left the catalogue.

// One similar provider of the standard look: a 156 × 144 card with the avatar and a chevron, the
// name, the compact rating and "от <price-from>/мес" (the label as it is). A tap runs onTap.
class SimilarProviderCard : public Pressable {
    Q_OBJECT
public:
    SimilarProviderCard(CatalogProvider provider, std::function<void()> onTap, QWidget *parent = nullptr);
    const CatalogProvider &provider() const { return mProvider; }
    QString priceText() const;
    // What a screen reader says after the name: rating, number of reviews and price as a sentence.
    QString spokenSummary() const;
    QSize sizeHint() const override { return QSize(156, 144); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CatalogProvider mProvider;
};

// "Похожие провайдеры" and a sideways row of up to six cards (findSimilarProviders of the
// provider among the catalogue's); nothing at all when none is similar. A tap plays the
// provider-card haptic, then runs onOpenProvider.
// What both looks' similar-providers sections share: the strip of the providers most like the
// shown one, rebuilt only when that list changes, hidden when it is empty; each look makes its
// own cards and heading.
class SimilarProvidersStripSection : public QWidget {
    Q_OBJECT
public:
    void setInputs(const CatalogProvider &provider, const CatalogProviderList &catalogProviders,
                   std::function<void(const CatalogProvider &)> onOpenProvider);
    QStringList shownIds() const;
    KitHorizontalStrip *strip() const { return mStrip; }

protected:
    explicit SimilarProvidersStripSection(QWidget *parent = nullptr);
    virtual Pressable *makeCard(const CatalogProvider &provider) = 0;

private:
    KitHorizontalStrip *mStrip;
    QStringList mShown;
    std::function<void(const CatalogProvider &)> mOnOpen;
};

class SimilarProvidersSection : public SimilarProvidersStripSection {
    Q_OBJECT
public:
    explicit SimilarProvidersSection(QWidget *parent = nullptr);

protected:
    Pressable *makeCard(const CatalogProvider &provider) override;
};

// "Нет активных тарифов" with its explanation, on a card, in place of the standard look's list.
class NoActiveTariffsPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit NoActiveTariffsPlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The provider's countries in one line ("A, B и ещё 3 других") followed by the accent hint
// "(нажми, чтобы увидеть все)"; a tap plays the secondary tap haptic and opens the countries
// sheet. Hidden while the summary is empty.
class ProviderCountriesSummaryLine : public Pressable {
    Q_OBJECT
public:
    explicit ProviderCountriesSummaryLine(QWidget *parent = nullptr);
    void setProvider(const CatalogProvider &provider);
    QString text() const;

private:
    void tapped();

    CatalogProvider mProvider;
    KitTextRuns *mText;
};

// The page shown once the catalogue has loaded without the provider: a title bar "Провайдер"
// and "Провайдер «<name>» недоступен в каталоге.", centred.
class ProviderUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit ProviderUnavailableView(const QString &providerName, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Where the reviews stand after a load that failed: "Отзывы не загрузились", the cause (set with
// setReviewsFailure) and "Повторить", which runs retry.
KitStateView *reviewsFailureView(QObject *context, std::function<void()> retry);
void setReviewsFailure(KitStateView *view, const QString &failure);
