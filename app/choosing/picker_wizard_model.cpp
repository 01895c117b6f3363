/*
 * Runs the picker wizard as a small state machine over mStep and mResults. next() and back()
 * change both and return a Move that tells the caller what happened; on the region step next()
 * hands the answers to scoreProviders() and keeps the result. The header, button label and
 * progress are derived from that state, while the other functions work from their arguments alone.
 */
#include "choosing/picker_wizard_model.h"

#include "utils/russian_plural.h"
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>

PickerWizardModel::Move PickerWizardModel::next(const CatalogProviderList &catalogue) {
    if (mStep >= kRegionStep) {
        // Scored once from the catalogue given now; a later catalogue change does not alter the
        // stored results.
        mResults = scoreProviders(catalogue, mAnswers);
        mStep = kQuestionCount;
        return Move::ShowResults;
    }
    ++mStep;
    return Move::Forward;
}

PickerWizardModel::Move PickerWizardModel::back() {
    // Tested before the step, so leaving the results returns to the region question. The answers
    // are untouched, and on the first question nothing changes: closing is left to the caller.
    if (mResults) {
        mResults.reset();
        mStep = kRegionStep;
        return Move::HideResults;
    }
    if (mStep > 0) {
        --mStep;
        return Move::Backward;
    }
    return Move::Close;
}

QString PickerWizardModel::headerTitle() const {
    return showsResults() ? QStringLiteral("Ваш топ-3") : QStringLiteral("Подбор VPN");
}

QString PickerWizardModel::headerSubtitle() const {
    if (showsResults())
        return QStringLiteral("По ответам мастера");
    return QStringLiteral("Шаг %1 из %2").arg(mStep + 1).arg(kQuestionCount);
}

QString PickerWizardModel::primaryLabel() const {
    return mStep >= kRegionStep ? QStringLiteral("Показать топ-3") : QStringLiteral("Далее");
}

double PickerWizardModel::progress() const {
    // The cap keeps the results page at the region step's value. The cast comes before the
    // division, which would otherwise drop the fraction: with five questions the first step gives
    // 1 / 5 = 0.2.
    return double(std::min(mStep, kRegionStep) + 1) / kQuestionCount;
}

// The numbers are values of mStep, so inserting a question also means adjusting kRegionStep and
// kQuestionCount. An unknown step gives an empty text.
QString PickerWizardModel::questionTitle(int step) {
    switch (step) {
    case 0:
        return QStringLiteral("Для чего подбираете?");
    case 1:
        return QStringLiteral("Нужен LTE?");
    case 2:
        return QStringLiteral("Сколько устройств?");
    case 3:
        return QStringLiteral("Бюджет до, ₽/мес");
    case 4:
        return QStringLiteral("Регион (можно несколько)");
    default:
        return {};
    }
}

QList<PickerWizardModel::Option<PickerScenario>> PickerWizardModel::scenarioOptions() {
    return {{QStringLiteral("Офис"), PickerScenario::office},
            {QStringLiteral("Поездки"), PickerScenario::travel},
            {QStringLiteral("Дом"), PickerScenario::home},
            {QStringLiteral("Другое"), PickerScenario::any}};
}

// Only yes affects the score; no and any are treated alike by scoreProviders().
QList<PickerWizardModel::Option<LteNeed>> PickerWizardModel::lteOptions() {
    return {{QStringLiteral("Да"), LteNeed::yes},
            {QStringLiteral("Нет"), LteNeed::no},
            {QStringLiteral("Не важно"), LteNeed::any}};
}

// Labels come before the geo's first part: label "Германия" with geo "Нидерланды, Амстердам" gives
// both countries as chips. Duplicates are found by exact text, so a difference in case makes two
// chips.
QStringList PickerWizardModel::regionChips(const CatalogProviderList &catalogue) {
    QStringList chips;
    QSet<QString> seen;
    const auto add = [&](const QString &text) {
        if (text.isEmpty() || seen.contains(text))
            return;
        seen.insert(text);
        chips << text;
    };
    for (const CatalogProvider &provider : catalogue) {
        for (const QString &label : provider.catalogCountryLabels)
            add(label);
        const QString geo = provider.geo.trimmed();
        if (!geo.isEmpty()) {
            const qsizetype comma = geo.indexOf(u',');
            // A geo that starts with a comma leaves an empty text here, which add() ignores.
            add(comma < 0 ? geo : geo.left(comma).trimmed());
        }
    }
    return chips.mid(0, kMaxRegionChips);
}

QString PickerWizardModel::budgetHint(const CatalogProviderList &catalogue, int budget) {
    const std::optional<qint64> median = medianPriceHintRub(catalogue, budget);
    if (!median)
        return {};
    return QStringLiteral("Ориентир по каталогу: от ~%1 ₽/мес").arg(*median);
}

// Limits only the number returned; the stored answer is not changed here.
int PickerWizardModel::devicesShown(int devices) { return std::clamp(devices, kDevicesMin, kDevicesMax); }

QString PickerWizardModel::devicesCaption(int devices) {
    // The three noun forms serve counts such as 1, 2 and 5.
    return QStringLiteral("Минимум ")
           + russianCount(devices, QStringLiteral("устройство"), QStringLiteral("устройства"), QStringLiteral("устройств"));
}

// Follows the order of the results, not of the catalogue. A provider no longer in the catalogue is
// left out, so positions in this list need not line up with those in results.
CatalogProviderList PickerWizardModel::recommendedProviders(const QList<PickerRecommendation> &results,
                                                            const CatalogProviderList &catalogue) {
    QHash<QString, CatalogProvider> byId;
    for (const CatalogProvider &provider : catalogue)
        byId.insert(provider.id, provider); // indexed by id: a later duplicate wins
    CatalogProviderList out;
    for (const PickerRecommendation &recommendation : results) {
        const auto it = byId.constFind(recommendation.providerId);
        if (it != byId.constEnd())
            out.append(*it);
    }
    return out;
}
