#pragma once

#include "shell_stand_in.h"
#include "window_clicks.h"

#include "app/catalog/catalog_test_support.h"

#include "catalog/catalog_controller.h"
#include "choosing/screens/provider_detail_page_base.h"
#include "choosing/screens/provider_detail_screen.h"
#include "catalog/catalog_link_routes.h"
#include "fakes/fake_reviews.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "identity/firebase_bootstrap.h"
#include "theme/app_theme_scope.h"
#include "utils/scope_registry.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

inline constexpr qint64 kPagesClockStart = 1'700'000'000'000;

// A tariff of the test catalogue.
inline FakeJson pagesTariff(const std::string &id, const std::string &price, FakeJson extra = FakeJson::object()) {
    FakeJson t = {{"id", id}, {"name", "Тариф " + id}, {"price", price}, {"pricePeriodLabel", "/мес"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        t[it.key()] = it.value();
    return t;
}

// A catalogue entry: the provider object gets name plus extra.
inline FakeJson pagesEntry(const std::string &id, const std::string &name, FakeJson tariffs,
                           FakeJson extra = FakeJson::object()) {
    FakeJson provider = {{"name", name}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        provider[it.key()] = it.value();
    return {{"id", id}, {"provider", provider}, {"tariffs", tariffs}};
}

// "lux": premium, nine tariffs; "north" and "south": standard, alike (two tariffs and one);
// "solo": standard, one tariff, nothing in common with the others.
inline FakeJson pagesCatalogue() {
    FakeJson luxTariffs = FakeJson::array();
    for (int i = 1; i <= 9; ++i)
        luxTariffs.push_back(pagesTariff("l" + std::to_string(i), std::to_string(100 * (10 - i)) + " ₽"));
    return catalogDocument({
        pagesEntry("lux", "Lux", luxTariffs,
                   {{"pageTier", "premium"}, {"badge", "top"}, {"trustTier", "verified"}, {"rating", 4.46},
                    {"reviewCount", 1500}, {"priceFrom", "199"}, {"geo", "Азия"},
                    {"catalogCountryLabels", {"Япония", "Сингапур"}}}),
        pagesEntry("north", "North", FakeJson::array({pagesTariff("n1", "300 ₽"), pagesTariff("n2", "150 ₽")}),
                   {{"rating", 4.2}, {"reviewCount", 21}, {"geo", "Европа"}, {"priceFrom", "₽150"},
                    {"features", {"Без логов"}}, {"catalogCountryLabels", {"Германия", "Франция", "Польша"}}}),
        pagesEntry("south", "South", FakeJson::array({pagesTariff("s1", "160 ₽")}),
                   {{"geo", "Европа"}, {"priceFrom", "₽160"}}),
        pagesEntry("solo", "Solo", FakeJson::array({pagesTariff("o1", "990 ₽")}),
                   {{"geo", "Африка"}, {"priceFrom", "₽5000"}, {"catalogTier", "alwaysOnline"}}),
    });
}

// The widgets of type T (and objectName, when given) that are shown inside root.
template <typename T>
QList<T *> pagesShown(const QWidget *root, const QString &name = {}) {
    QList<T *> out;
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisible())
            out << w;
    }
    return out;
}
// The one such widget; null when there is none or more than one.
template <typename T>
T *pagesShownOne(const QWidget *root, const QString &name = {}) {
    const QList<T *> all = pagesShown<T>(root, name);
    return all.size() == 1 ? all.first() : nullptr;
}

// A provider the test catalogue does not list, without tariffs.
inline CatalogProvider pagesGhostProvider(ProviderPageTier tier = ProviderPageTier::standard) {
    CatalogProvider p;
    p.id = QStringLiteral("ghost");
    p.name = QStringLiteral("Ghost");
    p.pageTier = tier;
    return p;
}

// The pages over the real catalogue controller, which loads from the fake backend: a tall window
// (every row of the lists is built) under its own theme scope with the controller published for it,
// and a navigator whose first page is "home". Reviews and their eligibility are scripted, the
// haptics recorded on a virtual clock; the pages see nobody signed in until authenticate().
class ProviderPagesTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        // A REST session, so the catalogue is requested; the pages see a signed-in user only
        // after authenticate().
        signIn(QStringLiteral("u1"));
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kPagesClockStart; });
        reviews = ScriptedReviewsStore::install();
        eligibility = HeldReviewEligibility::install();
        window = std::make_unique<QWidget>();
        window->resize(420, 2400);
        theme = new AppThemeScope(ThemeMode::Light, nullptr, window.get());
        AppThemeScope::publish(theme, window.get());
        catalog = new CatalogController(window.get());
        CatalogScope::publish(catalog, window.get());
        nav = new Navigator(window.get());
        nav->resize(window->size());
        home = new QWidget;
        RouteOptions options;
        options.name = QStringLiteral("home");
        nav->push(home, options);
        followShellToFront(nav, home);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        window.reset();
        CatalogBackendTest::TearDown();
    }

    void serveCatalogue(const FakeJson &document, int delayMs = 0) {
        backend.setAnswer("GET", "/api/v1/catalog", FakeResponse::json(document).withDelay(delayMs));
    }
    // Starts the controller (or loads again) and waits for the load.
    void loadCatalogue(const FakeJson &document = pagesCatalogue()) {
        serveCatalogue(document);
        if (!catalog->isPolling()) {
            catalog->listenHttpCatalogApi();
            ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
        } else {
            runTask(catalog->refreshCatalog());
        }
        settle();
    }
    CatalogProvider provider(const QString &id) const {
        for (const CatalogProvider &p : catalog->providers()) {
            if (p.id == id)
                return p;
        }
        ADD_FAILURE() << "no provider " << id.toStdString();
        return {};
    }

    static void authenticate() {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    }

    // Opens the page as the App does (the route) and returns its look.
    template <typename Look>
    Look *open(const CatalogProvider &p) {
        RouteTable::open(home, CatalogLinkRoutes::kProviderDetail.name(), std::any(p));
        settle();
        auto *screen = qobject_cast<ProviderDetailScreen *>(nav->currentRoute().widget.data());
        EXPECT_NE(screen, nullptr);
        return screen ? qobject_cast<Look *>(screen->body()) : nullptr;
    }

    void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        clock->flush();
    }
    // Lets haptic patterns and their gaps run out.
    void runHaptics() {
        clock->advance(400);
        settle();
    }
    // A click at w's centre through its window, as a mouse gives it.
    static void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
        QCoreApplication::processEvents();
    }
    void popPage() {
        nav->pop();
        QCoreApplication::processEvents();
    }
    static void dropClosedPages() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    ScopedVirtualClock clock{kPagesClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    std::shared_ptr<ScriptedReviewsStore> reviews;
    std::shared_ptr<HeldReviewEligibility> eligibility;
    std::unique_ptr<QWidget> window;
    AppThemeScope *theme = nullptr;
    CatalogController *catalog = nullptr;
    Navigator *nav = nullptr;
    QWidget *home = nullptr;
};

inline ProviderReview pagesReview(int n, double rating = 5, std::optional<QString> tariffId = std::nullopt) {
    ProviderReview r;
    r.id = QStringLiteral("r%1").arg(n);
    r.providerId = QStringLiteral("north");
    r.tariffId = std::move(tariffId);
    r.author = QStringLiteral("Сова%1").arg(100 + n);
    r.rating = rating;
    r.comment = QStringLiteral("Отзыв %1").arg(n);
    r.createdAt = QDateTime::fromMSecsSinceEpoch(kPagesClockStart - qint64(n) * 3600 * 1000, QTimeZone::utc());
    return r;
}
