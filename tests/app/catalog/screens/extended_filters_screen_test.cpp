/*
 * Drives the extended filters screen the way a user would, through taps and typed text, and checks
 * the cards, the counter and the controls that result. A shared fixture signs in, loads a made-up
 * catalogue into a controller, publishes that controller on a window and pushes the screen into a
 * navigator there. Tests then act through the screen's controls and read back provider ids, stored
 * favourites, scheduled pushes and haptic pulses. Time is virtual, so pulse times are exact
 * offsets. Work that finishes later, such as favourite toggles and page pushes, is waited for
 * before it is checked.
 */
#include "window_clicks.h"
#include "app/catalog/catalog_test_support.h"
#include "app/identity/identity_test_support.h"
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_controller.h"
#include "catalog/favorites_store.h"
#include "catalog/screens/extended_filters_parts.h"
#include "catalog/screens/extended_filters_screen.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/multi_select_dropdown.h"
#include "catalog/widgets/provider_card.h"
#include "choosing/screens/provider_detail_screen.h"
#include "data/local_settings_sync.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <functional>

namespace {

// The virtual clock starts here, and the haptics recorder subtracts the same value, so a pulse
// played before the clock moves is recorded at offset 0.
constexpr qint64 kFiltersClockStart = 1'700'000'000'000;

// Counts the cloud pushes a favourite toggle schedules.
class FiltersPushRecorder : public LocalSettingsSync {
public:
    // Finishes at once without recording anything, so only scheduled pushes are counted.
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override { ++pushes; }
    int pushes = 0;
};

// Wraps a provider record with a single tariff. That tariff costs ₽199 in every entry, well below
// the smallest limit the tests choose, so whatever the price filter drops is dropped because of
// priceFromLabel. The LTE flag is the only part of the tariff that varies.
FakeJson filtersEntry(const std::string &id, FakeJson provider, bool lteTariff = false) {
    return {{"id", id},
            {"provider", std::move(provider)},
            {"tariffs", FakeJson::array({{{"id", "t1"}, {"name", "Месяц"}, {"price", "₽199"}, {"isLte", lteTariff}}})}};
}

// Four providers, each standing out in what one filter looks at; the answer's order is not the
// catalogue order (alpha, bravo, charlie, delta).
FakeJson filtersCatalogue() {
    // The expected lists depend on small details here. Charlie has an LTE tariff but no
    // catalogTier, "Безлимит" and "безлимит" differ in case, " VLESS " carries spaces, "от 1 990
    // ₽" has a space inside the number, and delta's price is a dash. Changing one value can shift
    // several expectations, so recheck each filter row after an edit.
    return catalogDocument({
        filtersEntry("delta", {{"name", "Delta Shield"}, {"sortOrder", 0}, {"rating", 4.6}, {"reviewCount", 3},
                               {"devices", "3 устройства"}, {"priceFromLabel", "—"}}),
        filtersEntry("charlie",
                     {{"name", "Charlie"}, {"sortOrder", 0}, {"rating", 3.2}, {"reviewCount", 60},
                      {"devices", "безлимит"}, {"priceFromLabel", "от 1 990 ₽"}, {"features", {"WireGuard"}},
                      {"catalogCountryLabels", {"Германия", "Финляндия"}}},
                     true),
        filtersEntry("bravo", {{"name", "Bravo Net"}, {"badge", "pro"}, {"sortOrder", 1}, {"catalogTier", "alwaysOnline"},
                               {"rating", 3.9}, {"reviewCount", 25}, {"devices", "5 устройств"}, {"priceFromLabel", "₽501"},
                               {"features", {"VLESS", "WireGuard"}}, {"catalogCountryLabels", {"Нидерланды"}}},
                     true),
        filtersEntry("alpha", {{"name", "Alpha VPN"}, {"badge", "top"}, {"sortOrder", 2}, {"rating", 4.0},
                               {"reviewCount", 10}, {"devices", "Безлимит"}, {"priceFromLabel", "от ₽499/мес"},
                               {"features", {" VLESS "}}, {"catalogCountryLabels", {"Германия"}}}),
    });
}

class ExtendedFiltersScreenTest : public CatalogBackendTest {
protected:
    // The base fixture is set up first, then the haptics and push recorders are installed before
    // signing in, so both are in place by the time a screen exists.
    void SetUp() override {
        CatalogBackendTest::SetUp();
        // The recorder gets a time source that reads the fixture's clock, so stamps such as
        // "light@150" follow virtual time and do not depend on how fast the test runs.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kFiltersClockStart; });
        LocalSettingsSync::setInstance(pushes);
        signIn();
    }

    // The order matters: the navigator goes while its window still exists, and the controller is
    // withdrawn while the window's address, which is its key, is still valid. Only then is the
    // host destroyed.
    void TearDown() override {
        delete nav;
        nav = nullptr;
        // A test that never showed the screen has no host, and so nothing to withdraw.
        if (host)
            ScopeRegistry::withdraw("CatalogController", &host->window);
        host.reset();
        CatalogBackendTest::TearDown();
    }

    // Works before or after showScreen, because the screen is given this same controller. A later
    // call acts as a catalogue refresh under an open screen.
    void loadCatalogue(const FakeJson &document) {
        loadCatalogueInto(controller, document);
    }

    // The screen as the first page of a navigator in a window under the catalogue.
    void showScreen(ThemeMode mode = ThemeMode::Light) {
        host = std::make_unique<ThemedHost>(mode);
        host->window.resize(420, 900);
        // Published before the screen is created, so the controller can already be found from the
        // window when the screen looks for it.
        CatalogScope::publish(&controller, &host->window);
        nav = host->add(new Navigator);
        screen = new ExtendedFiltersScreen;
        nav->push(screen);
        host->show();
        QApplication::setActiveWindow(&host->window);
        // Lets the pending show and layout events run, so that visibility checks and taps at
        // widget positions work straight away.
        QApplication::processEvents();
    }

    // Joins the result ids in display order, for example "alpha,bravo", and gives an empty string
    // when there are no cards. It also fails the test if a listed card is hidden, so a card that
    // is merely still in the list does not pass as shown.
    QString shownIds() const {
        QStringList ids;
        for (ProviderCard *card : screen->resultCards()) {
            EXPECT_TRUE(card->isVisible()) << card->provider().id.toStdString();
            ids << card->provider().id;
        }
        return ids.join(u',');
    }
    QString found() const { return screen->foundCount()->plainText(); }
    // Looks the card up afresh on each call, so callers need not hold a pointer across a filter
    // change or reload. Returns null when the current results have no card for the id, so use it
    // for providers that are expected to be showing.
    ProviderCard *card(const QString &id) const {
        for (ProviderCard *c : screen->resultCards()) {
            if (c->provider().id == id)
                return c;
        }
        return nullptr;
    }
    // Matches the visible text exactly. A missing label is reported here by name, and the null
    // that follows makes click stop as well.
    static FilterChipTile *chipLabelled(const QList<FilterChipTile *> &chips, const QString &label) {
        for (FilterChipTile *chip : chips) {
            if (chip->text() == label)
                return chip;
        }
        ADD_FAILURE() << "no chip " << label.toStdString();
        return nullptr;
    }
    // The assertions leave only this helper, not the calling test, which goes on to its own
    // checks. Events are processed after the tap so that its effects are in place on return.
    static void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::tap(w));
        QApplication::processEvents();
    }
    // Keys for ASCII text; QTest has no keys for the rest, so that is inserted as typed.
    void typeName(const QString &text) {
        // The field is cleared first, so each call replaces the previous text. An empty string
        // counts as ASCII and types nothing, which makes typeName(QString()) the way to clear the
        // name filter.
        QLineEdit *edit = screen->nameField()->lineEdit();
        edit->clear();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }
    // Opens the dropdown, taps the row whose text equals the country, and closes the panel again
    // so that it does not cover the controls tapped next. If no row matches, nothing is chosen and
    // the caller's check on the results has to catch it.
    void chooseCountry(const QString &country) {
        click(screen->countryDropdown());
        ASSERT_NE(screen->countryDropdown()->panel(), nullptr);
        for (MultiSelectOptionRow *row : screen->countryDropdown()->panel()->findChildren<MultiSelectOptionRow *>()) {
            if (row->option() == country)
                click(row);
        }
        screen->countryDropdown()->removeOverlay();
    }
    // Reads through a new store object, so the answer comes from what was saved and not from the
    // state of the screen's hearts.
    static QSet<QString> storedFavorites() { return runTask(FavoritesStore().getProviderIds()); }

    // Declared first, so it is built before and destroyed after the other members, including the
    // controller and the window.
    ScopedVirtualClock clock{kFiltersClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    std::shared_ptr<FiltersPushRecorder> pushes = std::make_shared<FiltersPushRecorder>();
    CatalogController controller;
    std::unique_ptr<ThemedHost> host;
    // A plain pointer, because TearDown deletes the navigator explicitly before the window goes.
    Navigator *nav = nullptr;
    ExtendedFiltersScreen *screen = nullptr;
};

} // namespace

// Each table row starts from cleared filters, performs one action and compares the ids and the
// counter straight after it, with no apply step in between.
TEST_F(ExtendedFiltersScreenTest, EveryControlNarrowsTheResultsAtOnceAndResetUndoesIt) {
    loadCatalogue(filtersCatalogue());
    showScreen();
    // The document lists delta first and alpha last, so this passes only if the screen shows
    // catalogue order and not the order of the answer.
    ASSERT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));
    EXPECT_EQ(found(), QStringLiteral("4"));
    EXPECT_FALSE(screen->emptyResults()->isVisible());

    ExtendedFiltersScreen *s = screen;
    // Each expected list can be traced in the test catalogue. Ratings are 4.0, 3.9, 3.2 and 4.6
    // for alpha to delta, so "4+" keeps alpha at the exact limit and delta. Review counts are 10,
    // 25, 60 and 3, so "25+" keeps bravo at its limit and charlie.
    const struct {
        const char *what;
        std::function<void()> act;
        const char *ids;
    } rows[] = {
        {"name, trimmed and case-blind", [&] { typeName(QStringLiteral("  SHIELD")); }, "delta"},
        {"LTE: tier or LTE tariff", [&] { click(s->tierChip(ProviderCatalogTier::alwaysOnline)); }, "bravo,charlie"},
        {"LTE and Wi-Fi: either",
         [&] {
             // With both chips on, a provider needs to match just one. Bravo and charlie pass as
             // LTE, alpha and delta as standard, so all four return.
             click(s->tierChip(ProviderCatalogTier::alwaysOnline));
             click(s->tierChip(ProviderCatalogTier::standard));
         },
         "alpha,bravo,charlie,delta"},
        {"top row", [&] { click(s->topOnlyRow()); }, "alpha,bravo"},
        {"unlimited by its box", [&] { click(s->unlimitedRow()->checkBox()); }, "alpha,charlie"},
        {"rating 4+", [&] { click(chipLabelled(s->ratingChips(), QStringLiteral("4+"))); }, "alpha,delta"},
        {"reviews 25+", [&] { click(chipLabelled(s->reviewChips(), QStringLiteral("25+"))); }, "bravo,charlie"},
        {"tag, matched on trimmed features", [&] { click(chipLabelled(s->tagChips(), QStringLiteral("VLESS"))); },
         "alpha,bravo"},
        {"price on: 2000", [&] { click(s->priceSwitch()); }, "alpha,bravo,charlie,delta"},
        {"price 500: a dash passes, 1 990 and 501 do not",
         [&] {
             // Turning the switch on starts at 2000, which every price here fits, so the limit has
             // to be lowered to exclude anyone.
             click(s->priceSwitch());
             // Alpha at 499 stays and bravo at 501 goes, which pins both sides of the limit.
             // Charlie goes because "1 990" must be read as 1990; stopping at the space would give
             // 1 and let it through. Delta has no number to compare and stays.
             click(chipLabelled(s->priceChips(), QStringLiteral("≤ 500 ₽")));
         },
         "alpha,delta"},
        {"country", [&] { chooseCountry(QStringLiteral("Германия")); }, "alpha,charlie"},
        {"top + country + tag", [&] {
             // Separate filters must all hold: top leaves alpha and bravo, the country alpha and
             // charlie, the tag alpha and bravo. Alpha is the only one in all three.
             click(s->topOnlyRow());
             chooseCountry(QStringLiteral("Германия"));
             click(chipLabelled(s->tagChips(), QStringLiteral("VLESS")));
         },
         "alpha"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The button is disabled while nothing is chosen, as before the first row, so it is tapped
        // only when there is something to clear.
        if (screen->resetButton()->isEnabled())
            click(screen->resetButton());
        row.act();
        EXPECT_EQ(shownIds(), QString::fromUtf8(row.ids));
        // The expected count is the number of commas plus one, so "alpha,bravo" gives 2. This
        // holds because every row expects at least one id; the empty result is checked separately
        // below.
        EXPECT_EQ(found(), QString::number(QString::fromUtf8(row.ids).count(u',') + 1));
    }

    // Nothing left: the message instead of cards.
    click(screen->resetButton());
    // Cyrillic text takes the insert path of typeName, while the table's name row uses real key
    // presses.
    typeName(QStringLiteral("нет такого"));
    EXPECT_EQ(shownIds(), QString());
    EXPECT_EQ(found(), QStringLiteral("0"));
    EXPECT_TRUE(screen->emptyResults()->isVisible());
    EXPECT_EQ(screen->emptyResults()->text(), QStringLiteral("По выбранным параметрам ничего не найдено"));
    EXPECT_EQ(screen->emptyResults()->glyphColor(), withOpacity(host->palette().textTertiary, 0.4));
}

// Sets every filter, checks how each control displays its choice, then resets and checks that
// controls, model and results all return to their defaults.
TEST_F(ExtendedFiltersScreenTest, ControlsShowTheChoicesAndResetPutsEveryOneBack) {
    loadCatalogue(filtersCatalogue());
    showScreen();
    const AppPalette &p = host->palette();
    EXPECT_EQ(screen->header()->titleLabel()->plainText(), QStringLiteral("Фильтры"));
    EXPECT_EQ(screen->resetButton()->text(), QStringLiteral("Сбросить"));
    // Nothing to reset yet: disabled, as a screen reader hears it.
    EXPECT_FALSE(screen->resetButton()->isEnabled());

    // Defaults: "Любой" and "Любое" chosen, no limit, "Все" tag, every country.
    EXPECT_TRUE(screen->ratingChips().first()->isSelected());
    EXPECT_TRUE(screen->reviewChips().first()->isSelected());
    EXPECT_EQ(screen->priceSwitchLabel()->plainText(), QStringLiteral("Без ограничения"));
    EXPECT_FALSE(screen->priceChipRow()->isVisible());
    EXPECT_TRUE(screen->tagChips().first()->isSelected());
    EXPECT_EQ(screen->countryDropdown()->summaryLabel(), QStringLiteral("Все страны"));

    // All the choices from here on fit alpha, so the results end at one card and not at none: its
    // name contains "a", it has a top badge, unlimited devices, rating 4.0 over 3.5, 10 reviews
    // over 5, the VLESS tag, a price of 499 under 1000 and the country Германия.
    typeName(QStringLiteral("a"));
    click(screen->tierChip(ProviderCatalogTier::standard));
    click(screen->topOnlyRow());
    // Taps the row itself, where the table in the previous test taps its check box; both must
    // switch the filter.
    click(screen->unlimitedRow());
    click(chipLabelled(screen->ratingChips(), QStringLiteral("3.5+")));
    click(chipLabelled(screen->reviewChips(), QStringLiteral("5+")));
    click(chipLabelled(screen->tagChips(), QStringLiteral("VLESS")));
    click(screen->priceSwitch());
    click(chipLabelled(screen->priceChips(), QStringLiteral("≤ 1000 ₽")));
    chooseCountry(QStringLiteral("Германия"));

    // The same chip object is checked again after the reset, so this also relies on the tier chips
    // being kept and not rebuilt.
    FilterChipTile *wifi = screen->tierChip(ProviderCatalogTier::standard);
    EXPECT_TRUE(wifi->isSelected());
    EXPECT_EQ(wifi->changeAnimation()->duration(), FilterChipTile::kChangeMs);
    // Asks for the look of a given state directly, so the colours can be compared without waiting
    // for the change animation to finish.
    EXPECT_EQ(wifi->lookFor(true).fill, withOpacity(p.accent, 0.14));
    EXPECT_EQ(wifi->lookFor(true).label, p.accentStrong);
    EXPECT_EQ(wifi->lookFor(false).label, p.textSecondary);
    EXPECT_TRUE(screen->topOnlyRow()->value());
    EXPECT_TRUE(screen->unlimitedRow()->value());
    EXPECT_FALSE(screen->ratingChips().first()->isSelected());
    EXPECT_TRUE(chipLabelled(screen->ratingChips(), QStringLiteral("3.5+"))->isSelected());
    EXPECT_FALSE(screen->tagChips().first()->isSelected());
    EXPECT_EQ(screen->priceSwitchLabel()->plainText(), QStringLiteral("Не дороже выбранного"));
    EXPECT_TRUE(screen->priceChipRow()->isVisible());
    EXPECT_TRUE(chipLabelled(screen->priceChips(), QStringLiteral("≤ 1000 ₽"))->isSelected());
    EXPECT_EQ(screen->countryDropdown()->summaryLabel(), QStringLiteral("Германия"));
    EXPECT_EQ(shownIds(), QStringLiteral("alpha"));

    ASSERT_TRUE(screen->resetButton()->isEnabled());
    EXPECT_EQ(screen->resetButton()->colors().label, p.textSecondary);
    click(screen->resetButton());
    // Comparing with a default-constructed state covers the whole filter state at once, in
    // addition to the controls checked one by one below.
    EXPECT_EQ(screen->model()->state(), CatalogFilterState{});
    EXPECT_FALSE(screen->resetButton()->isEnabled());
    EXPECT_EQ(screen->nameField()->text(), QString());
    EXPECT_FALSE(wifi->isSelected());
    EXPECT_FALSE(screen->topOnlyRow()->value());
    EXPECT_FALSE(screen->unlimitedRow()->value());
    EXPECT_TRUE(screen->ratingChips().first()->isSelected());
    EXPECT_TRUE(screen->reviewChips().first()->isSelected());
    EXPECT_TRUE(screen->tagChips().first()->isSelected());
    EXPECT_FALSE(screen->priceSwitch()->isChecked());
    EXPECT_FALSE(screen->priceChipRow()->isVisible());
    EXPECT_EQ(screen->countryDropdown()->summaryLabel(), QStringLiteral("Все страны"));
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));

    // The switch off and on again: back to 2000, whatever was chosen before.
    click(screen->priceSwitch());
    click(chipLabelled(screen->priceChips(), QStringLiteral("≤ 500 ₽")));
    // Off, then on. The 500 chosen just before must not survive this pair of taps.
    click(screen->priceSwitch());
    click(screen->priceSwitch());
    EXPECT_TRUE(chipLabelled(screen->priceChips(), QStringLiteral("≤ 2000 ₽"))->isSelected());
    EXPECT_TRUE(haptics->pulses().isEmpty()); // choosing filters plays nothing
}

// A screen reader hears what each chip filters and whether it is chosen, the chip chosen before a
// tap included. (Qt reports the change itself with the checked state; offscreen, no screen reader
// listens to hear it.)
TEST_F(ExtendedFiltersScreenTest, ChipsAreReadByWhatTheyFilterWithTheirState) {
    loadCatalogue(filtersCatalogue());
    showScreen();
    // Turns a widget's accessible name and state into one string, such as "Рейтинг от 3 checkable
    // checked", so a wrong name, role state or choice shows in a single comparison. A widget
    // without an accessible interface reads as "nothing" instead of crashing the test.
    const auto read = [](QWidget *w) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        return a ? QStringLiteral("%1 %2%3").arg(a->text(QAccessible::Name),
                                                 a->state().checkable ? QStringLiteral("checkable") : QString(),
                                                 a->state().checked ? QStringLiteral(" checked") : QString())
                 : QStringLiteral("nothing");
    };
    FilterChipTile *any = screen->ratingChips().first();
    FilterChipTile *three = chipLabelled(screen->ratingChips(), QStringLiteral("3+"));
    FilterChipTile *five = chipLabelled(screen->reviewChips(), QStringLiteral("5+"));
    // The spoken name differs from the visible text: the chip drawn as "3+" must be read as a
    // rating, since a bare number would not tell it from a review chip such as "5+".
    EXPECT_EQ(read(any), QStringLiteral("Любой рейтинг checkable checked"));
    EXPECT_EQ(read(three), QStringLiteral("Рейтинг от 3 checkable"));
    EXPECT_EQ(read(five), QStringLiteral("От 5 отзывов checkable"));
    // The price switch is still off, so this chip's row is hidden, yet the chip exists and already
    // carries its name.
    EXPECT_EQ(read(chipLabelled(screen->priceChips(), QStringLiteral("≤ 500 ₽"))), QStringLiteral("Цена до 500 ₽ checkable"));
    EXPECT_EQ(read(screen->tierChip(ProviderCatalogTier::alwaysOnline)), QStringLiteral("⚡ LTE checkable"));

    // Rating chips are a single choice, so choosing one must also clear the checked state of
    // "Любой рейтинг".
    click(three);
    EXPECT_EQ(read(three), QStringLiteral("Рейтинг от 3 checkable checked"));
    EXPECT_EQ(read(any), QStringLiteral("Любой рейтинг checkable"));
    click(three);
    EXPECT_EQ(read(three), QStringLiteral("Рейтинг от 3 checkable checked")) << "a tap on the chosen chip keeps it chosen";
}

TEST_F(ExtendedFiltersScreenTest, HeartShowsTheStoredFavouriteAndTogglesIt) {
    loadCatalogue(filtersCatalogue());
    runTask(FavoritesStore().toggleProvider(QStringLiteral("bravo")));
    // Clears the counter after the setup toggle, so the count checked later covers only the tap on
    // the heart.
    pushes->pushes = 0;
    showScreen();

    // The hearts start from the store, not from "not a favourite".
    ASSERT_TRUE(waitUntil([this] { return card(QStringLiteral("bravo"))->heart()->isFavorite(); }));
    // Meaningful only after the wait above: once bravo's heart is filled the stored favourites
    // have arrived, so an empty heart on alpha is a real answer and not just the initial state.
    EXPECT_FALSE(card(QStringLiteral("alpha"))->heart()->isFavorite());
    EXPECT_TRUE(card(QStringLiteral("alpha"))->favoriteButton()->isVisible());
    EXPECT_EQ(card(QStringLiteral("alpha"))->favoriteButton()->toolTip(), QStringLiteral("В избранное"));
    EXPECT_EQ(card(QStringLiteral("bravo"))->favoriteButton()->toolTip(), QStringLiteral("Убрать из избранного"));

    click(card(QStringLiteral("alpha"))->favoriteButton());
    // The toggle finishes asynchronously, so the store and the push count are read only once the
    // heart has changed.
    ASSERT_TRUE(waitUntil([this] { return card(QStringLiteral("alpha"))->heart()->isFavorite(); }));
    EXPECT_EQ(storedFavorites(), (QSet<QString>{QStringLiteral("alpha"), QStringLiteral("bravo")}));
    EXPECT_EQ(pushes->pushes, 1);
    clock->advance(400); // past the pattern's window, which keeps out other pulses
    // Adding a favourite plays two pulses, a medium one at once and a light one 150 ms later. The
    // second appears only because the clock was advanced past it.
    EXPECT_EQ(haptics->pulses(), (QStringList{QStringLiteral("medium@0"), QStringLiteral("light@150")}));

    // Drops the pulses of the adding tap, so the size check below counts only those of the
    // removal.
    haptics->clear();
    click(card(QStringLiteral("bravo"))->favoriteButton());
    ASSERT_TRUE(waitUntil([this] { return !card(QStringLiteral("bravo"))->heart()->isFavorite(); }));
    EXPECT_EQ(storedFavorites(), QSet<QString>{QStringLiteral("alpha")});
    clock->advance(200);
    ASSERT_EQ(haptics->pulses().size(), 1);
    // Only the strength is compared, because the clock has already been moved on and the offset is
    // no longer a simple zero.
    EXPECT_TRUE(haptics->pulses().first().startsWith(QStringLiteral("light@")));

    // A favourite changed elsewhere (another screen, the cloud sync) shows here too, and the
    // hearts keep their state while filters hide and show the cards.
    runTask(FavoritesStore().toggleProvider(QStringLiteral("delta")));
    // The toggle went through a separate store object and no heart was tapped, so the card can
    // learn of it only by following the stored favourites.
    ASSERT_TRUE(waitUntil([this] { return card(QStringLiteral("delta"))->heart()->isFavorite(); }));
    // Typing "delta" hides the other three cards and clearing the field brings them back, which is
    // the round trip the heart checks below need.
    typeName(QStringLiteral("delta"));
    typeName(QString());
    EXPECT_TRUE(card(QStringLiteral("alpha"))->heart()->isFavorite());
    EXPECT_TRUE(card(QStringLiteral("delta"))->heart()->isFavorite());
    EXPECT_FALSE(card(QStringLiteral("bravo"))->heart()->isFavorite());
}

// Keeps one screen open through three catalogues, an empty one, the full one and a changed one,
// and checks that what is derived from the data follows each time while the chosen filter stays.
TEST_F(ExtendedFiltersScreenTest, TagsCountriesAndResultsFollowTheCatalogue) {
    // Nothing at all: the note, no countries, the message, on the page colour.
    loadCatalogue(catalogDocument({}));
    showScreen(ThemeMode::Dark);
    QWidget *content = screen->scrollArea()->widget();
    // Samples a point 4 pixels in from the content's bottom left corner, mapped to the screen's
    // coordinates because the pixel is read from the screen.
    EXPECT_EQ(pixelOf(screen, content->mapTo(screen, QPoint(4, content->height() - 4))), host->palette().background);
    EXPECT_TRUE(screen->noTagsNote()->isVisible());
    EXPECT_EQ(screen->noTagsNote()->plainText(), QStringLiteral("Пока ни у одного провайдера не указаны теги в профиле."));
    // Without any tags even the "Все" chip is left out, and the note takes its place.
    EXPECT_TRUE(screen->tagChips().isEmpty());
    EXPECT_FALSE(screen->countrySection()->isVisible());
    EXPECT_EQ(found(), QStringLiteral("0"));
    EXPECT_TRUE(screen->emptyResults()->isVisible());

    // A choice made now applies to the catalogue that arrives later.
    click(screen->topOnlyRow());
    loadCatalogue(filtersCatalogue());
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo"));
    EXPECT_FALSE(screen->noTagsNote()->isVisible());
    QStringList tags;
    for (FilterChipTile *chip : screen->tagChips())
        tags << chip->text();
    // Alpha's " VLESS " and bravo's "VLESS" must become one chip, and WireGuard, which two
    // providers have, must also appear once. "Все" comes first.
    EXPECT_EQ(tags, (QStringList{QStringLiteral("Все"), QStringLiteral("VLESS"), QStringLiteral("WireGuard")}));
    EXPECT_TRUE(screen->countrySection()->isVisible());
    // Германия is listed by two providers but offered once. Нидерланды stands before Финляндия
    // although the answer mentions it later, so the options are sorted and do not keep the order
    // of arrival.
    EXPECT_EQ(screen->countryDropdown()->options(),
              (QStringList{QStringLiteral("Германия"), QStringLiteral("Нидерланды"), QStringLiteral("Финляндия")}));

    // The next load changes a provider: its card shows the new record.
    FakeJson next = filtersCatalogue();
    // Index 3 is alpha, because the document lists delta, charlie, bravo, alpha. Reordering the
    // test catalogue would rename a different provider here.
    next["providers"][3]["provider"]["name"] = "Alpha Prime";
    loadCatalogue(next);
    // The top filter chosen before the first full load still applies after this one.
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo"));
    EXPECT_EQ(card(QStringLiteral("alpha"))->provider().name, QStringLiteral("Alpha Prime"));
}

TEST_F(ExtendedFiltersScreenTest, ACardOpensItsProviderPage) {
    loadCatalogue(filtersCatalogue());
    showScreen();
    // Taps the card's body, which is separate from its favourite button.
    click(card(QStringLiteral("charlie"))->body());
    // The filters screen is the first page, so a depth of 2 means that the provider page has been
    // pushed on top of it.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    // The cast gives null for any other kind of page, and the assertion below stops the test
    // before the pointer is used.
    auto *page = qobject_cast<ProviderDetailScreen *>(nav->currentRoute().widget.data());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->provider().name, QStringLiteral("Charlie"));
}
