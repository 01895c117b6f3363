#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The six orders of the ratings screen, in declaration (and menu) order.
enum class RatingsSort { catalogPromo, ratingDesc, priceAsc, priceDesc, nameAsc, reviewsDesc };

const QList<RatingsSort> &ratingsSortValues();
// "🔥 Рекомендуемый", "По рейтингу", "Дешевле", "Дороже", "По имени", "По отзывам".
QString ratingsSortLabel(RatingsSort sort);

// The number of a provider's starting-price label: "," read as a decimal point, a space, no-break
// space or thin space between a digit and exactly three digits read as a thousands separator
// ("от 1 990 ₽" → 1990), then the largest of the numbers in it ("2,5" → 2.5); 0 without digits.
double ratingsPriceNumeric(const CatalogProvider &provider);
// Some feature equals the label, as it is or with both lower-cased; false without features.
bool providerMatchesProtocol(const CatalogProvider &provider, const QString &label);

// The screen's choices; a default value is what a new screen and the reset start from.
struct RatingsChoices {
    QString search;                 // as typed; matching trims and lower-cases it
    int connectivity = 0;           // pill index: 0 all, 1 LTE, 2 Wi-Fi
    int devices = 0;                // pill index: 0 all, 1 unlimited, 2 limited
    std::optional<QString> feature; // a feature label; none (or empty) is no choice
    RatingsSort sort = RatingsSort::catalogPromo;

    bool operator==(const RatingsChoices &) const = default;
};

// One chip of the active-choices row. It carries what it stands for, so removing it clears that
// choice whatever its label reads like (a feature named like a sort or a pill).
struct RatingsActiveChip {
    enum class Kind { connectivity, devices, feature, sort };
    Kind kind = Kind::connectivity;
    QString label;

    bool operator==(const RatingsActiveChip &) const = default;
};

// The providers to show: the catalogue's order, narrowed by the search (name, geo, locations line,
// a feature, devices label; lower-cased), connectivity, feature and devices, then sorted.
CatalogProviderList ratingsResult(const RatingsChoices &choices, const CatalogProviderList &providers);
// In chip order: "LTE" / "Wi-Fi", "Безлимит" / "С лимитом", the feature, the sort's label (not
// for catalogPromo). The search never becomes a chip.
QList<RatingsActiveChip> ratingsActiveChips(const RatingsChoices &choices);
// The active row shows: any pill, a feature, a non-blank search or another sort.
bool ratingsHasActiveFilters(const RatingsChoices &choices);
// How many choices a reset clears (the haptic's count).
int ratingsResetTally(const RatingsChoices &choices);

// The choices of one ratings screen and what the user's actions do to them. `changed` fires
// after each action that altered the choices, once. Nothing is stored beyond the screen's life.
class RatingsModel : public QObject {
    Q_OBJECT
public:
    explicit RatingsModel(QObject *parent = nullptr);

    const RatingsChoices &choices() const { return mChoices; }
    CatalogProviderList result(const CatalogProviderList &providers) const { return ratingsResult(mChoices, providers); }
    QList<RatingsActiveChip> activeChips() const { return ratingsActiveChips(mChoices); }
    bool hasActiveFilters() const { return ratingsHasActiveFilters(mChoices); }
    int resetTally() const { return ratingsResetTally(mChoices); }
    // The last search text for which the no-result haptic played.
    const std::optional<QString> &fruitlessSearch() const { return mFruitlessSearch; }

    // Every edit of the search field; a blank text forgets the fruitless one.
    void setSearchText(const QString &text);
    // After the frame that follows a search edit: true (and the text remembered) when the
    // no-result haptic is due: a non-blank search, a catalogue with providers, no result, and a
    // text other than the one it last played for. So each fruitless text plays it once.
    bool takeFruitlessSearchHaptic(const CatalogProviderList &providers);

    void setConnectivity(int index);
    void setDevices(int index);
    // A feature chip: unchoose it when it is the chosen one, choose it otherwise. True when a
    // feature became chosen (the haptic's "on").
    bool tapFeature(const QString &label);
    // After a feature tap: the list shakes when it had at least 4 providers and lost more than
    // half of them.
    static bool featureTapShakes(qsizetype before, qsizetype after) { return before >= 4 && after < before / 2.0; }
    void setSort(RatingsSort sort);

    // Clears what the chip stands for.
    void removeActiveChip(const RatingsActiveChip &chip);
    // Every choice and the search back to their defaults, the fruitless text forgotten; gives the
    // tally taken before.
    int reset();

Q_SIGNALS:
    void changed();

private:
    void apply(RatingsChoices next);

    RatingsChoices mChoices;
    std::optional<QString> mFruitlessSearch;
};
