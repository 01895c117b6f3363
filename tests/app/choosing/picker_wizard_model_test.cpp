/*
 * Walks PickerWizardModel through its five questions, on to the results and back, and pins the
 * texts and lists that its static helpers derive from a catalogue. The model holds the step, the
 * answers and the results. The catalogue is handed to next on each call, and next and back return
 * a Move that tells the caller which transition to show. The helpers at the top build providers
 * that differ in price label, countries and geo, and squeeze the visible frame into one string so
 * that a step can be checked in a single comparison.
 */
#include "app/choosing/comparison_test_support.h"
#include "choosing/picker_wizard_model.h"
#include "test_support.h"

namespace {

// The price lands in the provider's priceFromLabel, not in its one tariff, which comes unchanged
// from the shared fixture.
CatalogProvider wizardProvider(const QString &id, const QString &price, QStringList countries = {},
                               const QString &geo = {}) {
    CatalogProvider p = comparisonTestProvider(id);
    p.priceFromLabel = price;
    p.devicesLabel = QStringLiteral("безлимит");
    p.catalogCountryLabels = std::move(countries);
    p.geo = geo;
    p.tariffs = {comparisonTestTariff(QStringLiteral("t1"))};
    return p;
}

// "Шаг 2 из 5 / Далее / 0.4": what the frame shows.
QString frameOf(const PickerWizardModel &m) {
    // The three texts are filled in one pass, so a percent sign inside one of them could not be
    // taken for a marker. The number then takes %4, and a progress of 1.0 prints as "1".
    return QStringLiteral("%1 / %2 / %3 / %4")
        .arg(m.headerTitle(), m.headerSubtitle(), m.primaryLabel())
        .arg(m.progress());
}

} // namespace

TEST(PickerWizardModelTest, WalksTheQuestionsToTheResultsAndBack) {
    PickerWizardModel m;
    using Move = PickerWizardModel::Move;
    EXPECT_EQ(frameOf(m), QStringLiteral("Подбор VPN / Шаг 1 из 5 / Далее / 0.2"));
    EXPECT_EQ(m.answers().scenario, PickerScenario::any);
    EXPECT_EQ(m.answers().devices, 1);
    EXPECT_EQ(m.answers().budget, 5000);

    const CatalogProviderList catalogue{wizardProvider(QStringLiteral("cheap"), QStringLiteral("₽100"), {"Германия"}),
                                        wizardProvider(QStringLiteral("dear"), QStringLiteral("₽4000"))};
    // Steps count from 0 inside the model and from 1 in the subtitle, so four moves lead from "Шаг
    // 1" to "Шаг 5" and the progress from 0.2 to 1.
    for (int step = 1; step <= 4; ++step)
        ASSERT_EQ(m.next(catalogue), Move::Forward);
    EXPECT_EQ(frameOf(m), QStringLiteral("Подбор VPN / Шаг 5 из 5 / Показать топ-3 / 1"));

    m.setAnswers(m.answers().withRegions({QStringLiteral("Германия")}));
    ASSERT_EQ(m.next(catalogue), Move::ShowResults);
    EXPECT_TRUE(m.showsResults());
    EXPECT_EQ(m.headerTitle(), QStringLiteral("Ваш топ-3"));
    EXPECT_EQ(m.headerSubtitle(), QStringLiteral("По ответам мастера"));
    // The region answer does not filter: "dear" has neither a country nor a geo and is still
    // listed, behind "cheap", which matches the chosen region.
    ASSERT_EQ(m.results().size(), 2);
    EXPECT_EQ(m.results().at(0).providerId, QStringLiteral("cheap"));
    EXPECT_EQ(m.results().at(0).reasons, QStringList({"В бюджете", "Подходит по региону"}));

    // Back from the results: the region page with its answers.
    EXPECT_EQ(m.back(), Move::HideResults);
    EXPECT_FALSE(m.showsResults());
    EXPECT_EQ(m.step(), 4);
    EXPECT_EQ(m.answers().regions, QSet<QString>({QStringLiteral("Германия")}));
    // Four moves lead from step 4 to step 0. One more returns Close instead of Backward, as there
    // is no question left to go back to.
    for (int step = 3; step >= 0; --step) {
        ASSERT_EQ(m.back(), Move::Backward);
        EXPECT_EQ(m.step(), step);
    }
    EXPECT_EQ(m.back(), Move::Close);
    EXPECT_EQ(m.answers().regions.size(), 1) << "answers survive moving back";
}

TEST(PickerWizardModelTest, AnEmptyCatalogueHasNoResults) {
    PickerWizardModel m;
    // With nothing to recommend the wizard still reaches its results page, which then holds an
    // empty list.
    for (int step = 0; step < 4; ++step)
        m.next({});
    EXPECT_EQ(m.next({}), PickerWizardModel::Move::ShowResults);
    EXPECT_TRUE(m.showsResults());
    EXPECT_TRUE(m.results().isEmpty());
}

TEST(PickerWizardModelTest, RegionChipsFromLabelsAndGeo) {
    // In the first case the geo " Германия , Нидерланды" is cut to "Германия", which the labels
    // already gave, and the empty label of the second provider is skipped. A case without a third
    // value expects an empty list.
    const struct {
        const char *what;
        CatalogProviderList catalogue;
        QStringList expected;
    } cases[] = {
        {"labels first, then the geo before its comma; each once",
         {wizardProvider("a", "1", {"Латвия", "Германия"}, " Германия , Нидерланды"),
          wizardProvider("b", "1", {"Латвия", ""}, "Европа")},
         {"Латвия", "Германия", "Европа"}},
        {"a geo without a comma counts whole, trimmed", {wizardProvider("a", "1", {}, "  Северная Европа ")},
         {"Северная Европа"}},
        {"a blank geo adds nothing; an empty name before the comma neither",
         {wizardProvider("a", "1", {}, "   "), wizardProvider("b", "1", {}, ", Азия")}},
        {"an empty catalogue", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PickerWizardModel::regionChips(c.catalogue), c.expected) << c.what;

    CatalogProviderList thirty;
    QStringList first24;
    // Thirty different countries give the first 24 chips, in catalogue order.
    for (int i = 0; i < 30; ++i) {
        const QString country = QStringLiteral("Страна %1").arg(i);
        thirty << wizardProvider(QStringLiteral("p%1").arg(i), QStringLiteral("1"), {country});
        if (i < 24)
            first24 << country;
    }
    EXPECT_EQ(PickerWizardModel::regionChips(thirty), first24);
}

TEST(PickerWizardModelTest, BudgetHintDisappearsWhenNothingFits) {
    const CatalogProviderList catalogue{wizardProvider("a", "₽100"), wizardProvider("b", "₽200"),
                                        wizardProvider("c", "от ₽300"), wizardProvider("d", "—")};
    // At 5000 the prices 100, 200 and 300 all fit and the hint names the middle one; at 150 just
    // 100 is left. The dash is no price: were it read as 0, it would fit a budget of 99, where the
    // hint is empty.
    EXPECT_EQ(PickerWizardModel::budgetHint(catalogue, 5000), QStringLiteral("Ориентир по каталогу: от ~200 ₽/мес"));
    EXPECT_EQ(PickerWizardModel::budgetHint(catalogue, 150), QStringLiteral("Ориентир по каталогу: от ~100 ₽/мес"));
    EXPECT_EQ(PickerWizardModel::budgetHint(catalogue, 99), QString());
    // The shown number of devices is held between 1 and 50: 0 becomes 1, and 70 becomes 50.
    EXPECT_EQ(PickerWizardModel::devicesCaption(PickerWizardModel::devicesShown(0)), QStringLiteral("Минимум 1 устройство"));
    EXPECT_EQ(PickerWizardModel::devicesShown(70), 50);
}

TEST(PickerWizardModelTest, RecommendedProvidersInRankOrderWithoutTheDeparted) {
    const CatalogProviderList catalogue{wizardProvider("a", "1"), wizardProvider("b", "2"), wizardProvider("c", "3")};
    // The ranking decides the order, not the catalogue: "c" comes before "a". An id that the
    // catalogue lacks is dropped without leaving a gap.
    const QList<PickerRecommendation> results{{"c", 40, {}}, {"gone", 30, {}}, {"a", 20, {}}};
    QStringList ids;
    for (const CatalogProvider &p : PickerWizardModel::recommendedProviders(results, catalogue))
        ids << p.id;
    EXPECT_EQ(ids, QStringList({"c", "a"}));
}
