#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The picker wizard's answers and the three providers that fit them best. Pure functions of the
// catalogue: no state, no input or output, never fail.

enum class PickerScenario { any, home, office, travel };
enum class LteNeed { any, no, yes };

// Immutable: the wizard replaces the whole record on every change.
struct PickerAnswers {
    PickerScenario scenario = PickerScenario::any;
    QSet<QString> regions; // as shown on the chips
    LteNeed lte = LteNeed::any;
    int devices = 1;
    int budget = 5000; // roubles per month

    PickerAnswers withScenario(PickerScenario value) const;
    PickerAnswers withRegions(QSet<QString> value) const;
    PickerAnswers withLte(LteNeed value) const;
    PickerAnswers withDevices(int value) const;
    PickerAnswers withBudget(int value) const;
};

struct PickerRecommendation {
    QString providerId;
    int score = 0;       // at least 1
    QStringList reasons; // at most 3, in the order earned
};

// At most three, best first; equal scores keep the catalogue order.
QList<PickerRecommendation> scoreProviders(const CatalogProviderList &providers, const PickerAnswers &answers);

// The median price-from (the upper middle for an even count) of the providers priced within the
// budget; nullopt when none is.
std::optional<qint64> medianPriceHintRub(const CatalogProviderList &providers, qint64 budget);
