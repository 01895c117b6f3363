#pragma once

#include "choosing/picker_scoring.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The picker wizard's state apart from its widgets: which of the five questions is shown, the
// answers so far and, once asked for, the three providers that fit them. Answers survive moving
// back and forth; the results are computed once, when the last question is passed.
class PickerWizardModel {
public:
    static constexpr int kQuestionCount = 5;
    static constexpr int kRegionStep = 4;
    static constexpr int kMaxRegionChips = 24;
    static constexpr int kDevicesMin = 1;
    static constexpr int kDevicesMax = 50;
    static constexpr int kBudgetMin = 300;
    static constexpr int kBudgetMax = 10000;
    static constexpr int kBudgetStep = 100;

    // What the screen does after next() or back().
    enum class Move { Forward, Backward, ShowResults, HideResults, Close };

    // One answer of an option page.
    template <typename T>
    struct Option {
        QString label;
        T value;
    };

    // 0 to 4 on the questions, kQuestionCount while the results are shown.
    int step() const { return mStep; }
    bool showsResults() const { return mResults.has_value(); }
    const PickerAnswers &answers() const { return mAnswers; }
    // Replaces the whole record (every control builds a new one from the current answers).
    void setAnswers(PickerAnswers answers) { mAnswers = std::move(answers); }
    // The results, best first; empty when nobody fits (or before they were asked for).
    QList<PickerRecommendation> results() const { return mResults.value_or(QList<PickerRecommendation>()); }

    // On the last question (or beyond) scores the catalogue and shows the results; before it,
    // the next question.
    Move next(const CatalogProviderList &catalogue);
    // From the results back to the region page (answers kept), from a question to the one
    // before it, from the first question out of the wizard.
    Move back();

    QString headerTitle() const;
    // "Шаг 2 из 5" on the questions, "По ответам мастера" with the results.
    QString headerSubtitle() const;
    QString primaryLabel() const;
    // The progress bar: (step + 1) / 5.
    double progress() const;

    static QString questionTitle(int step);
    static QList<Option<PickerScenario>> scenarioOptions();
    static QList<Option<LteNeed>> lteOptions();

    // The region chips of a catalogue: every provider's country labels, then the trimmed text of
    // its geo before the first comma; each text once, in first-seen order, no empty one, at most
    // kMaxRegionChips.
    static QStringList regionChips(const CatalogProviderList &catalogue);
    // "Ориентир по каталогу: от ~N ₽/мес" with the median price within the budget; empty when no
    // provider's price is at or below it.
    static QString budgetHint(const CatalogProviderList &catalogue, int budget);
    // The devices answer as the slider shows it (clamped to 1..50) and the line under it.
    static int devicesShown(int devices);
    static QString devicesCaption(int devices);
    // The recommendations' providers in rank order; those the catalogue no longer has are left out.
    static CatalogProviderList recommendedProviders(const QList<PickerRecommendation> &results,
                                                    const CatalogProviderList &catalogue);

private:
    int mStep = 0;
    PickerAnswers mAnswers;
    std::optional<QList<PickerRecommendation>> mResults;
};
