/*
 * Gives the comparison screen tests a catalogue of four providers and a fixture that shows a page
 * in a themed window. A test loads the catalogue, calls showWindow with its first page and then
 * works through click, typeInto and settle, which run the pending events before they return. The
 * fixture owns both controllers and publishes them for the window, where the pages look them up.
 * Time comes from a virtual clock, and TearDown takes everything down in the reverse direction:
 * pages, scopes, window, backend.
 */
#pragma once

#include "shell_stand_in.h"
#include "window_clicks.h"

#include "app/catalog/catalog_test_support.h"
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_controller.h"
#include "choosing/comparison_controller.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "navigation/app_shell_service.h"
#include "utils/scope_registry.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

// The clock's first reading in milliseconds. The haptics recorder subtracts it, so recorded times
// start at 0.
inline constexpr qint64 kComparisonClockStart = 1'700'000'000'000;

// One tariff of a catalogue entry.
inline FakeJson comparisonTariffJson(const std::string &id, const std::string &name, const std::string &price,
                                     int speedMbps = 100, bool lte = false) {
    // The price and its period are separate fields: "₽199" goes with "/мес".
    return {{"id", id},          {"name", name},      {"price", price},          {"pricePeriodLabel", "/мес"},
            {"traffic", "безлимит"}, {"speedMbps", speedMbps}, {"isLte", lte}, {"devices", "3 устройства"}};
}

// A catalogue entry with what the comparison pages read.
inline FakeJson comparisonEntryJson(const std::string &id, const std::string &name, const std::string &geo,
                                    const std::string &priceFrom, FakeJson tariffs,
                                    FakeJson countries = FakeJson::array()) {
    // The tariffs stand next to the provider object, not inside it, and the provider's id belongs
    // to the outer entry.
    return {{"id", id},
            {"provider",
             {{"name", name}, {"geo", geo}, {"priceFromLabel", priceFrom}, {"catalogCountryLabels", countries},
              {"devices", "безлимит"}}},
            {"tariffs", std::move(tariffs)}};
}

// Four providers: alpha and bravo in Europe, "Кедр" in two regions with a blank in its geo, and
// delta with three tariffs.
inline FakeJson comparisonCatalogue() {
    // The price labels differ in form on purpose of the tests: "от ₽199" has a prefix, "₽1 990" a
    // space between its digits. For a single tariff FakeJson::array spells out that a list of one
    // is meant.
    return catalogDocument({
        comparisonEntryJson("alpha", "Alpha VPN", "Европа", "от ₽199",
                            {comparisonTariffJson("a1", "Старт", "₽199"), comparisonTariffJson("a2", "Год", "₽1 990")},
                            {"Германия"}),
        comparisonEntryJson("bravo", "Bravo", "Европа", "₽300", FakeJson::array({comparisonTariffJson("b1", "Месяц", "₽300", 300)}),
                            {"Латвия"}),
        comparisonEntryJson("kedr", "Кедр", "СНГ и Европа", "₽250", FakeJson::array({comparisonTariffJson("k1", "Месяц", "₽250")})),
        comparisonEntryJson("delta", "Delta", "Азия", "₽500",
                            {comparisonTariffJson("d1", "Месяц", "₽500"), comparisonTariffJson("d2", "Квартал", "₽1 400"),
                             comparisonTariffJson("d3", "Год", "₽4 900", 1000, true)}),
    });
}

// A window under its own theme scope with the catalogue (loaded from the fake backend) and a
// comparison published for it, a navigator in it and the virtual clock.
class ComparisonScreensTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        // Installed after the base SetUp and before any page exists. The recorder reads the
        // fixture's clock through the captured pointer.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kComparisonClockStart; });
        signIn();
    }

    void TearDown() override {
        // The order matters. The pages go first, while the controllers are still published; the
        // scopes are withdrawn next, as they are keyed by the window's address and need the host
        // alive; then the window itself goes. A test that never called showWindow passes through
        // with both pointers null.
        delete nav;
        nav = nullptr;
        if (host) {
            ScopeRegistry::withdraw("CatalogController", &host->window);
            ScopeRegistry::withdraw("ComparisonController", &host->window);
        }
        host.reset();
        CatalogBackendTest::TearDown();
    }

    void loadCatalogue(const FakeJson &document = comparisonCatalogue()) {
        // Needs no window, so a test may load the catalogue before its first page is built.
        loadCatalogueInto(catalog, document);
    }

    // A window whose navigator shows first as its first page.
    void showWindow(QWidget *first, ThemeMode mode = ThemeMode::Light, QSize size = QSize(420, 860)) {
        host = std::make_unique<ThemedHost>(mode);
        host->window.resize(size);
        host->layout->setContentsMargins(0, 0, 0, 0);
        // Both controllers are published before the navigator gets its page, so a page that looks
        // them up as soon as it is pushed finds them.
        CatalogScope::publish(&catalog, &host->window);
        ComparisonScope::publish(&comparison, &host->window);
        nav = host->add(new Navigator);
        RouteOptions options;
        options.name = QStringLiteral("first");
        nav->push(first, options);
        followShellToFront(nav, first);
        host->show();
        // Makes the window active, which keyboard focus in typeInto depends on.
        QApplication::setActiveWindow(&host->window);
        settle();
    }

    CatalogProvider provider(const QString &id) const {
        // Returns a copy. An unknown id records a failure and gives an empty provider, so the test
        // goes on to its end and is still reported as failed.
        for (const CatalogProvider &p : catalog.providers()) {
            if (p.id == id)
                return p;
        }
        ADD_FAILURE() << "no provider " << id.toStdString();
        return {};
    }
    // With an unknown provider the list of tariffs is empty too, so two failures are recorded: one
    // for the provider and one for the tariff.
    ComparisonTariffEntry entry(const QString &providerId, const QString &tariffId) const {
        const CatalogProvider p = provider(providerId);
        for (const CatalogTariff &t : p.tariffs) {
            if (t.tariffId == tariffId)
                return ComparisonTariffEntry(p, t);
        }
        ADD_FAILURE() << "no tariff " << tariffId.toStdString();
        return ComparisonTariffEntry(p, {});
    }

    // Posted events, deferred deletes and finished coroutines run.
    static void settle() {
        // Handling one event may post another or schedule a delete, hence several rounds. Deferred
        // deletes are sent explicitly because processEvents does not deliver them when called
        // outside a running event loop.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static void click(QWidget *w) {
        // Checked before the widget is used, so a missing button ends the click with a failure
        // instead of a crash. The widget must also be visible and not covered by another one, as
        // the click goes through its window.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
        settle();
    }
    // Keys for ASCII text; the rest is inserted as typed.
    static void typeInto(QLineEdit *edit, const QString &text) {
        edit->setFocus();
        // One character at or above 0x80 sends the whole text through insert, which puts it at the
        // cursor; Cyrillic names take this way. Plain ASCII goes through real key events.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
        settle();
    }
    // The message bar's text, empty without one.
    QString messageText() const {
        // A dismissed bar counts as none, even if it is still the current one, and before
        // showWindow there is no window to ask.
        MessageBar *bar = host ? MessageBar::current(&host->window) : nullptr;
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    QString topRouteName() const { return nav->currentRoute().name; }

    // Declared first and so destroyed last among these members: the controllers and the window can
    // still read the time while they are torn down.
    ScopedVirtualClock clock{kComparisonClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    CatalogController catalog;
    ComparisonController comparison;
    std::unique_ptr<ThemedHost> host;
    // Deleted by hand in TearDown, ahead of the window it was added to.
    Navigator *nav = nullptr;
};
