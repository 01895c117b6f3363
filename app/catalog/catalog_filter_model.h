#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <optional>
#include <set>

// The extended filters' choices. A default-constructed value is what a new screen and the reset
// start from: nothing narrows the catalogue.
struct CatalogFilterState {
    static constexpr qint64 kDefaultMaxPriceRub = 2000;
    // Above this the price limit is ignored even when switched on.
    static constexpr qint64 kPriceLimitCeilingRub = 5000;

    QString name; // as typed; matching trims and lower-cases it
    QSet<QString> selectedCountries;
    std::set<ProviderCatalogTier> tiers; // alwaysOnline = "⚡ LTE", standard = "Wi-Fi"
    bool topOnly = false;
    bool unlimitedOnly = false;
    double minRating = 0;  // 0: any
    qint64 minReviews = 0; // 0: any
    std::optional<QString> tag;
    bool priceLimitOn = false;
    qint64 maxPriceRub = kDefaultMaxPriceRub;

    bool operator==(const CatalogFilterState &) const = default;
};

// The chip values in display order and their labels.
const QList<double> &catalogFilterRatingChoices();  // 0, 3, 3.5, 4, 4.5
const QList<qint64> &catalogFilterReviewChoices();  // 0, 5, 10, 25, 50
const QList<qint64> &catalogFilterPriceChoices();   // 500 … 5000
QString catalogFilterRatingChipLabel(double value); // "Любой", "3+", "3.5+", …
QString catalogFilterReviewChipLabel(qint64 value); // "Любое", "5+", …
QString catalogFilterPriceChipLabel(qint64 value);  // "≤ 500 ₽"
// What a screen reader reads for those chips, which say what they filter ("3+" and "5+" alone
// sound alike): "Любой рейтинг", "Рейтинг от 3,5"; "Любое число отзывов", "От 5 отзывов";
// "Цена до 500 ₽".
QString catalogFilterRatingChipName(double value);
QString catalogFilterReviewChipName(qint64 value);
QString catalogFilterPriceChipName(qint64 value);

// Whole roubles of a starting-price label through the one digit-price rule; 0 when the label has
// no digit (so "—" never excludes a provider) or the digits overflow.
qint64 catalogFilterPriceRub(QStringView label);
// Some feature, trimmed, equals the tag exactly (letter case included).
bool catalogFilterFeatureMatch(const CatalogProvider &provider, const QString &tag);
// Whether the provider passes every active choice of state.
bool catalogFilterMatches(const CatalogFilterState &state, const CatalogProvider &provider);

// Everything the screen shows that derives from the catalogue.
struct CatalogFilterView {
    CatalogProviderList results; // the matching providers in catalogue order
    QStringList tags;            // known feature tags present in the catalogue
    QStringList countries;       // country labels present in the catalogue
};
CatalogFilterView catalogFilterView(const CatalogFilterState &state, const CatalogProviderList &providers);

// The choices of one extended filters screen and what the user's actions do to them. `changed`
// fires after every action that altered the state, once, and never for one that did not.
class CatalogFilterModel : public QObject {
    Q_OBJECT
public:
    explicit CatalogFilterModel(QObject *parent = nullptr);

    const CatalogFilterState &state() const { return mState; }
    bool hasTier(ProviderCatalogTier tier) const { return mState.tiers.contains(tier); }
    // "Все" is selected while no tag (or an empty one) is chosen.
    bool noTagChosen() const { return !mState.tag || mState.tag->isEmpty(); }

    void setName(const QString &text);
    // The "⚡ LTE" and "Wi-Fi" chips: add the category or take it out.
    void toggleTier(ProviderCatalogTier tier);
    void setTopOnly(bool on);
    void setUnlimitedOnly(bool on);
    void setMinRating(double value);
    void setMinReviews(qint64 value);
    void setMaxPriceRub(qint64 value);
    // "Все".
    void clearTag();
    // A tag chip: unchoose it when it is the chosen one, choose it otherwise.
    void tapTag(const QString &tag);
    // On: keeps a limit that is one of the price chips, else 2000. Off: back to 2000.
    void setPriceLimitOn(bool on);
    void setSelectedCountries(const QSet<QString> &countries);
    // Every choice back to its default, in one change.
    void reset();

    bool matches(const CatalogProvider &provider) const { return catalogFilterMatches(mState, provider); }
    CatalogFilterView view(const CatalogProviderList &providers) const { return catalogFilterView(mState, providers); }

Q_SIGNALS:
    void changed();

private:
    void apply(CatalogFilterState next);
    // One field of the state changed, the rest kept.
    template <typename T>
    void applyField(T CatalogFilterState::*field, T value) {
        CatalogFilterState next = mState;
        next.*field = std::move(value);
        apply(std::move(next));
    }

    CatalogFilterState mState;
};
