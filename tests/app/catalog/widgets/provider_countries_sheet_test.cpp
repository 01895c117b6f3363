/*
 * Checks how a provider's countries are grouped by continent and how the modal sheet shows those
 * groups. The grouping test calls the function directly and compares its result as one line of
 * text. The fixture tests open the sheet over a page in a shown Navigator and read its labels by
 * object name. Route depth tells whether the sheet is up: 1 is the page alone, 2 the page with the
 * sheet on top. The opening call returns a task, which the tests run to its end only after the
 * close click, or straight away where no sheet is due.
 */
#include "app/catalog/catalog_test_support.h"
#include "fakes/recording_haptics.h"

#include "catalog/widgets/provider_countries_sheet.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>

#include <memory>

namespace {

// The two location countries stay empty unless given, so a case that passes labels alone tests
// just the labels. The США and Канада case does the reverse.
CatalogProvider countriesProvider(QStringList labels, QString first = {}, QString second = {}) {
    CatalogProvider provider;
    provider.id = QStringLiteral("p1");
    provider.name = QStringLiteral("Провайдер");
    provider.catalogCountryLabels = std::move(labels);
    provider.locationCountry1 = std::move(first);
    provider.locationCountry2 = std::move(second);
    return provider;
}

// "Европа: Австрия, Франция | Азия: Япония"
QString describeGroups(const QList<ContinentGroup> &groups) {
    QStringList out;
    for (const ContinentGroup &group : groups)
        out << group.title + QStringLiteral(": ") + group.countries.join(QStringLiteral(", "));
    return out.join(QStringLiteral(" | "));
}

class ProviderCountriesSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        nav = std::make_unique<Navigator>();
        nav->resize(420, 800);
        page = new QWidget;
        RouteOptions options;
        options.name = QStringLiteral("page");
        nav->push(page, options);
        nav->show();
        // A fatal failure here makes GoogleTest skip the test body, so no click is sent to a
        // window that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
    // Null unless exactly one route lies over the page. texts() uses the result without a check,
    // so a test has to assert that the sheet is open before it reads labels.
    QWidget *sheet() const { return nav->depth() == 2 ? nav->currentRoute().widget : nullptr; }
    QStringList texts(const char *name) const {
        QStringList out;
        for (KitLabel *label : sheet()->findChildren<KitLabel *>(QString::fromLatin1(name)))
            out << label->plainText();
        return out;
    }

    std::unique_ptr<Navigator> nav;
    QWidget *page = nullptr;
};

} // namespace

TEST(ProviderCountriesSheetGroups, ContinentsInTableOrderOrOneSortedGroup) {
    struct Case {
        const char *name;
        CatalogProvider provider;
        QString expected;
    };
    // An unknown name is dropped as long as a known one remains. With unknown names alone they
    // form a single sorted group under "Страны", so Lemuria, Atlantis comes out as "Atlantis,
    // Lemuria".
    const Case cases[] = {
        {"unknown names left out", countriesProvider({"Германия", "Япония", "Atlantis"}),
         QStringLiteral("Европа: Германия | Азия: Япония")},
        {"only unknown names", countriesProvider({"Lemuria", "Atlantis"}), QStringLiteral("Страны: Atlantis, Lemuria")},
        {"spaces around count once", countriesProvider({" Германия ", "Германия"}), QStringLiteral("Европа: Германия")},
        {"table order", countriesProvider({"Франция", "Австрия"}), QStringLiteral("Европа: Австрия, Франция")},
        {"location countries without labels", countriesProvider({}, QStringLiteral("США"), QStringLiteral("Канада")),
         QStringLiteral("Северная Америка: Канада, США")},
        {"nothing", countriesProvider({}), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describeGroups(providerCountriesSheetGroups(c.provider)), c.expected) << c.name;
}

TEST_F(ProviderCountriesSheetTest, ListsTheGroupsAndClosesAfterTheDismissHaptic) {
    // The time source is fixed at 0, so each recorded pulse ends in "@0" and the test compares
    // kinds and number, not timing.
    auto haptics = RecordingHaptics::install([] { return qint64(0); });
    // The sheet is already up when this call returns, as the next line checks. The task is kept
    // and run only after the click, because it ends with the closing of the sheet.
    auto shown = showProviderCountriesSheet(page, countriesProvider({"Япония", "Франция", "Австрия", "Atlantis"}));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(nav->currentRoute().name, kProviderCountriesSheet);
    EXPECT_EQ(texts("providerCountriesTitle"), QStringList{QStringLiteral("Страны провайдера")});
    // Япония was passed first, yet Европа leads: the order comes from the continents and not from
    // the input. Atlantis appears in neither list.
    EXPECT_EQ(texts("providerCountriesGroupTitle"), (QStringList{QStringLiteral("Европа"), QStringLiteral("Азия")}));
    EXPECT_EQ(texts("providerCountriesName"),
              (QStringList{QStringLiteral("Австрия"), QStringLiteral("Франция"), QStringLiteral("Япония")}));
    KitLabel *groupTitle = sheet()->findChild<KitLabel *>(QStringLiteral("providerCountriesGroupTitle"));
    EXPECT_EQ(groupTitle->font().pixelSize(), 14);
    EXPECT_EQ(groupTitle->font().weight(), QFont::Bold);
    KitLabel *name = sheet()->findChild<KitLabel *>(QStringLiteral("providerCountriesName"));
    EXPECT_EQ(name->font().pixelSize(), 15);
    EXPECT_EQ(name->font().weight(), QFont::Normal);

    auto *close = sheet()->findChild<KitIconButton *>(QStringLiteral("providerCountriesClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Закрыть"));
    QTest::mouseClick(close, Qt::LeftButton);
    runTask(std::move(shown));
    EXPECT_EQ(nav->depth(), 1);
    // The list covers opening and closing together, so a pulse played on opening would fail here
    // as well.
    EXPECT_EQ(haptics->pulses(), QStringList{QStringLiteral("light@0")});
}

TEST_F(ProviderCountriesSheetTest, NothingToShowCompletesAtOnceWithoutASheet) {
    // One label is a space and the other is empty, so no group results and the modal layer is not
    // even asked for a sheet.
    runTask(showProviderCountriesSheet(page, countriesProvider({" ", ""})));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(ModalAnswers::wasRequested(kProviderCountriesSheet));

    // A pre-answered sheet completes without being built.
    ModalAnswers::setNextAnswer(kProviderCountriesSheet, QVariant());
    // "Atlantis" does give a group, so this call gets past the empty case and reaches the prepared
    // answer. The request is recorded although the depth stays 1.
    runTask(showProviderCountriesSheet(page, countriesProvider({"Atlantis"})));
    EXPECT_TRUE(ModalAnswers::wasRequested(kProviderCountriesSheet));
    EXPECT_EQ(nav->depth(), 1);
}
