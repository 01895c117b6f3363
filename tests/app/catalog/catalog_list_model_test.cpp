/*
 * Exercises the catalogue list model from outside, through its setters and the lists it returns,
 * plus the height arithmetic of a collapsing header. Each model test feeds providers, then changes
 * activation, query, pill, favourites or banners, and reads back ids, feed entries or flags.
 * Randomness comes in through a factory, so scripted sources replace real shuffling and the
 * expected orders can be written out. The order of calls is part of what is checked: an
 * activation, or a read that comes before the first load, decides which order later reads see.
 */
#include "catalog/catalog_list_model.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <deque>

namespace {

// Builds a provider with one tariff per flag in lteTariffs, so the default is a single non-LTE
// tariff. An empty name falls back to the id, which lets the search tests type ids as queries.
CatalogProvider listProvider(const QString &id, const QString &name = {}, QList<bool> lteTariffs = {false},
                             ProviderCatalogTier tier = ProviderCatalogTier::standard) {
    CatalogProvider p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.catalogTier = tier;
    for (qsizetype i = 0; i < lteTariffs.size(); ++i) {
        CatalogTariff t;
        t.tariffId = QStringLiteral("t%1").arg(i);
        t.isLte = lteTariffs.at(i);
        p.tariffs << t;
    }
    // Set by hand because nothing here ties the count to the list; the two have to agree as they
    // would in a mapped provider.
    p.tariffCount = p.tariffs.size();
    return p;
}

CatalogProviderList listProviders(const QStringList &ids) {
    CatalogProviderList out;
    for (const QString &id : ids)
        out << listProvider(id);
    return out;
}

// Reduces a list to its ids, so one comparison checks both membership and order and a failure
// prints readably.
QStringList idsOf(const CatalogProviderList &providers) {
    QStringList ids;
    for (const CatalogProvider &p : providers)
        ids << p.id;
    return ids;
}

// Fisher-Yates with a source that always answers bound - 1 swaps nothing; one that always answers
// 0 turns the tail one place to the left.
CatalogRandomSource keepingSource() {
    // bound - 1 is the index of the element being placed, so each swap is an element with itself.
    return [](qsizetype bound) { return bound - 1; };
}
CatalogRandomSource rotatingSource() {
    // For a, b, c, d, working from the end: swapping 3 with 0 gives d, b, c, a, then 2 with 0
    // gives c, b, d, a, then 1 with 0 gives b, c, d, a.
    return [](qsizetype) { return qsizetype(0); };
}

// Hands out the queued sources in turn and counts the draws of new sources.
struct QueuedRandom {
    // Sources are used front first; once the queue is empty the factory falls back to
    // keepingSource, so an unexpected extra draw shows up in made rather than in the order.
    std::deque<CatalogRandomSource> queue;
    int made = 0;
    // The returned lambda holds this, so the QueuedRandom must outlive any model built from it.
    // The tests declare it before the model for that reason.
    CatalogListModel::RandomFactory factory() {
        return [this] {
            ++made;
            if (queue.empty())
                return keepingSource();
            CatalogRandomSource next = queue.front();
            queue.pop_front();
            return next;
        };
    }
};

} // namespace

// The second queued source rotates, so an unwanted redraw would show both in made and in the ids.
// After the last activation the catalogue e, d, b, a is rotated to d, b, a, e.
TEST(CatalogListModel, KeepsTheDrawnOrderAcrossPollsAndDrawsAgainOnlyOnActivation) {
    QueuedRandom random;
    random.queue = {keepingSource(), rotatingSource()};
    CatalogListModel model(random.factory(), true); // opened on the selected tab
    EXPECT_EQ(random.made, 1);
    model.setProviders(listProviders({"a", "b", "c", "d"}));
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"a", "b", "c", "d"}));

    // A poll drops c and adds e: the others keep their places, e comes last.
    model.setProviders(listProviders({"e", "d", "b", "a"}));
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"a", "b", "d", "e"}));
    EXPECT_EQ(model.displayOrder(), (QStringList{"a", "b", "c", "d"})) << "the kept order is not extended";

    // Staying on the tab, or a second "selected" from the shell, changes nothing.
    model.setActive(true);
    model.setProviders(listProviders({"e", "d", "b", "a"}));
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"a", "b", "d", "e"}));
    EXPECT_EQ(random.made, 1);

    // Leaving and coming back draws from the catalogue as it is now, with a new source.
    model.setActive(false);
    // Leaving the tab alone keeps the old order; the new draw belongs to the return.
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"a", "b", "d", "e"}));
    model.setActive(true);
    EXPECT_EQ(random.made, 2);
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"d", "b", "a", "e"}));
}

// Providers with the top badge lead by ascending sortOrder, so t1 (1) precedes t2 (2) although it
// arrives later. On activation the rotating source moves the remaining x, y, z to y, z, x and
// leaves that head alone.
TEST(CatalogListModel, FeaturedHeadStaysWhileTheRestIsReshuffled) {
    QueuedRandom random;
    random.queue = {keepingSource(), rotatingSource()};
    CatalogListModel model(random.factory());
    CatalogProviderList providers = listProviders({"x", "t2", "y", "t1", "z"});
    providers[1].badge = ProviderBadge::top;
    providers[1].sortOrder = 2;
    providers[3].badge = ProviderBadge::top;
    providers[3].sortOrder = 1;
    model.setProviders(providers);
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"t1", "t2", "x", "y", "z"}));
    model.setActive(true);
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"t1", "t2", "y", "z", "x"}));
}

// Both sources rotate, so an order drawn from a, b, c would read b, c, a. Seeing a, b, c after the
// load shows that the draw was spent on the empty list and was not repeated when providers
// arrived.
TEST(CatalogListModel, OrderDrawnFromAnEmptyCatalogueShowsLaterProvidersInTheControllersOrder) {
    QueuedRandom random;
    random.queue = {rotatingSource(), rotatingSource()};
    CatalogListModel model(random.factory(), true);
    // This read is what fixes the empty order. In the first test providers are set before anything
    // is read, and there displayOrder holds all four ids.
    EXPECT_TRUE(model.shownProviders().isEmpty()); // first build while the first load runs
    EXPECT_EQ(model.displayOrder(), QStringList());
    model.setProviders(listProviders({"a", "b", "c"}));
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"a", "b", "c"}));
    model.setActive(false);
    model.setActive(true);
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"b", "c", "a"}));
}

// The query is matched as a substring with its spaces kept. "vpn " needs a character after the
// word, so it finds "Gamma VPN Pro" alone, while " vpn" needs a space before it and so leaves out
// "vpnbox".
TEST(CatalogListModel, SearchIsCaseInsensitiveUntrimmedAndReadsNameGeoAndLocations) {
    CatalogProviderList providers;
    providers << listProvider("alpha", "Alpha VPN");
    providers << listProvider("gamma", "Gamma VPN Pro");
    providers << listProvider("box", "vpnbox");
    CatalogProvider beta = listProvider("beta", "Beta");
    beta.geo = QStringLiteral("Европа, Азия");
    beta.locationCountry1 = QStringLiteral("Нидерланды");
    beta.extraLocationsCount = 21;
    providers << beta;

    CatalogListModel model([] { return keepingSource(); });
    model.setProviders(providers);
    const struct {
        QString query;
        QStringList ids;
    } cases[] = {
        {"", {"alpha", "gamma", "box", "beta"}},
        {"vpn", {"alpha", "gamma", "box"}},
        {"VPN", {"alpha", "gamma", "box"}},
        {"vpn ", {"gamma"}}, // "Alpha VPN" ends in the typed word
        {" vpn", {"alpha", "gamma"}},
        {"азия", {"beta"}},                       // geography text
        {"нидерланды и ещё 21 локация", {"beta"}}, // the whole locations line, count in words
        {"21", {"beta"}},
        {"zzz", {}},
    };
    // One model serves all the queries, so each step also shows that the previous query leaves
    // nothing behind.
    for (const auto &c : cases) {
        model.setQuery(c.query);
        EXPECT_EQ(idsOf(model.shownProviders()), c.ids) << c.query.toStdString();
    }
}

// Favourites move to the front as a group but keep the display order among themselves: marking d,
// b yields b, d. The id "gone" matches no provider and adds nothing.
TEST(CatalogListModel, FavouritesComeFirstInDisplayOrder) {
    CatalogListModel model([] { return keepingSource(); });
    model.setProviders(listProviders({"a", "b", "c", "d", "e"}));
    model.setFavoriteIds({"d", "b", "gone"});
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"b", "d", "a", "c", "e"}));
    model.setFavoriteIds({"d"}); // b un-marked: back to its place
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"d", "a", "b", "c", "e"}));
    model.setQuery("b");
    EXPECT_EQ(idsOf(model.shownProviders()), (QStringList{"b"}));
    // The query "b" hides d at this point, so the mark does not depend on the provider being
    // shown.
    EXPECT_TRUE(model.isFavorite("d"));
}

// LTE drops the provider that has no LTE tariff. Wi-Fi drops just the alwaysOnline provider whose
// tariffs are all LTE; a standard provider stays there even when its only tariff is LTE.
TEST(CatalogListModel, PillsFollowTierAndTariffs) {
    CatalogProviderList providers;
    providers << listProvider("std-one-lte", {}, {false, true}); // standard tier with one LTE tariff
    providers << listProvider("online-lte-only", {}, {true, true}, ProviderCatalogTier::alwaysOnline);
    providers << listProvider("std-wifi-only", {}, {false});
    providers << listProvider("online-mixed", {}, {true, false}, ProviderCatalogTier::alwaysOnline);
    providers << listProvider("std-lte-only", {}, {true});

    CatalogListModel model([] { return keepingSource(); });
    model.setProviders(providers);
    const struct {
        int pill;
        QStringList ids;
    } cases[] = {
        {CatalogListModel::FilterAll, {"std-one-lte", "online-lte-only", "std-wifi-only", "online-mixed", "std-lte-only"}},
        {CatalogListModel::FilterLte, {"std-one-lte", "online-lte-only", "online-mixed", "std-lte-only"}},
        {CatalogListModel::FilterWifi, {"std-one-lte", "std-wifi-only", "online-mixed", "std-lte-only"}},
    };
    for (const auto &c : cases) {
        model.setFilterIndex(c.pill);
        EXPECT_EQ(idsOf(model.shownProviders()), c.ids) << c.pill;
    }
    EXPECT_FALSE(model.setFilterIndex(CatalogListModel::FilterWifi)) << "the selected pill changes nothing";
    // An index outside the three pills is refused with false, and the check on filterIndex below
    // shows the selection is kept.
    EXPECT_FALSE(model.setFilterIndex(3));
    EXPECT_FALSE(model.setFilterIndex(-1));
    EXPECT_EQ(model.filterIndex(), CatalogListModel::FilterWifi);
    EXPECT_EQ(CatalogListModel::filterLabels(), (QStringList{"Все", "⚡ LTE", "Wi-Fi"}));
}

// The model remembers the trimmed query that last played, not the last one typed. After "zz"
// plays, "a" finds results and is not remembered, so going back to "zz" stays silent; a blank
// field clears the memory and "zz" plays again.
TEST(CatalogListModel, EmptyResultHapticPlaysOncePerDistinctTrimmedQuery) {
    CatalogListModel model([] { return keepingSource(); });
    model.setProviders(listProviders({"alpha", "beta"}));
    // One step per edit of the field; the check runs after each.
    const struct {
        QString typed;
        bool plays;
    } steps[] = {
        {"z", true},    {"zz", true},    {"zz ", false}, // the trimmed query did not change
        {"zz", false},  {"zzx", true},   {"", false},    // clearing forgets the last query
        {"zz", true},   {"a", false},    {"zz", false},  // results in between do not forget it...
        {"zz ", false}, {"   ", false},  {"zz", true},   // ...but a blank field does
        {"alp", false}, {"alpz", true},
    };
    for (const auto &s : steps) {
        model.setQuery(s.typed);
        // Taking the haptic consumes it, so the call has a side effect and must run exactly once
        // per step before the repeat check below.
        EXPECT_EQ(model.takeEmptyResultHaptic(), s.plays) << '"' << s.typed.toStdString() << '"';
        EXPECT_FALSE(model.takeEmptyResultHaptic()) << "a second check without an edit";
    }
}

// The haptic needs an edit of the query as well as an empty list, and a catalogue with no
// providers reports its own state and stays silent.
TEST(CatalogListModel, EmptyResultHapticIgnoresPillChangesAndAnEmptyCatalogue) {
    CatalogListModel model([] { return keepingSource(); });
    CatalogProviderList providers;
    providers << listProvider("wifi", {}, {false});
    model.setProviders(providers);
    model.setQuery("wifi");
    EXPECT_FALSE(model.takeEmptyResultHaptic());
    model.setFilterIndex(CatalogListModel::FilterLte); // hides the only match
    EXPECT_EQ(model.emptyState(), CatalogListModel::EmptyState::NothingFound);
    EXPECT_FALSE(model.takeEmptyResultHaptic());
    // The trimmed text is still "wifi", yet it plays, because the earlier "wifi" found a match and
    // so was not remembered.
    model.setQuery("wifi "); // an edit: the check sees the list with the LTE pill
    EXPECT_TRUE(model.takeEmptyResultHaptic());

    CatalogListModel empty([] { return keepingSource(); });
    empty.setQuery("anything");
    EXPECT_EQ(empty.emptyState(), CatalogListModel::EmptyState::EmptyCatalog);
    EXPECT_FALSE(empty.takeEmptyResultHaptic());
}

// Price chips and banner positions are worked out from the providers left after pill and query.
// Three providers plus one banner give a feed of 4, two give 3, and one gives 1 without the
// banner.
TEST(CatalogListModel, ChipsAndBannersFollowTheShownList) {
    CatalogProviderList providers = listProviders({"cheap-wifi", "lte-a", "lte-b"});
    providers[0].priceFromLabel = QStringLiteral("от 99 ₽");
    providers[1].priceFromLabel = QStringLiteral("от 199 ₽");
    providers[1].tariffs[0].isLte = true;
    providers[2].priceFromLabel = QStringLiteral("от 299 ₽");
    providers[2].tariffs[0].isLte = true;
    providers[2].catalogTier = ProviderCatalogTier::alwaysOnline;

    CatalogBannersPayload banners;
    banners.placements.slot2Enabled = true;
    // The banner comes after the second provider, which is index 2 in the feed.
    banners.afterProviderCountSlot2 = 2;
    CatalogBannerSlide slide;
    slide.id = QStringLiteral("s1");
    slide.imageUrl = QStringLiteral("http://127.0.0.1/b.png");
    banners.slot2.slides << slide;

    CatalogListModel model([] { return keepingSource(); });
    model.setProviders(providers);
    model.setBanners(banners);
    EXPECT_EQ(model.highlightsFor("cheap-wifi"), QStringList{"От 99 ₽"});
    EXPECT_TRUE(model.highlightsFor("lte-a").isEmpty());
    ASSERT_EQ(model.feed().size(), 4);
    EXPECT_TRUE(std::holds_alternative<CatalogFeedBannerSlot2>(model.feed().at(2)));

    model.setFilterIndex(CatalogListModel::FilterLte); // the cheapest is chosen among those shown
    EXPECT_EQ(model.highlightsFor("lte-a"), QStringList{"От 199 ₽"});
    EXPECT_TRUE(model.highlightsFor("cheap-wifi").isEmpty());
    EXPECT_EQ(model.feed().size(), 3);

    model.setQuery("lte-b"); // fewer providers than the slot's position: the banner goes
    ASSERT_EQ(model.feed().size(), 1);
    EXPECT_TRUE(std::holds_alternative<CatalogFeedProvider>(model.feed().at(0)));
}

// Scrolling first eats the title's 76, then the picker's 78. At offset 100 the title is gone and
// the remaining 24 leaves 78 - 24 = 54; from 154 on both are 0, and a negative offset counts as
// fully expanded.
TEST(CatalogAccordionLayout, TakesTheTitleRowFirstThenThePickerEntry) {
    const struct {
        int offset;
        int title;
        int picker;
    } cases[] = {
        {-20, 76, 78}, {0, 76, 78}, {40, 36, 78}, {76, 0, 78}, {100, 0, 54}, {154, 0, 0}, {900, 0, 0},
    };
    for (const auto &c : cases) {
        const CatalogAccordionLayout layout = CatalogAccordionLayout::at(24, c.offset);
        EXPECT_EQ(layout.title, c.title) << c.offset;
        EXPECT_EQ(layout.picker, c.picker) << c.offset;
        EXPECT_EQ(layout.search, 56);
        EXPECT_EQ(layout.pills, 60);
        EXPECT_EQ(layout.total(), 24 + 116 + c.title + c.picker);
    }
    // 270 is 76 + 78 + 56 + 60; collapsed, the search and pill rows remain, 56 + 60 = 116. The
    // argument 24 is added to both unchanged.
    EXPECT_EQ(CatalogAccordionLayout::expandedHeight(24), 24 + 270);
    EXPECT_EQ(CatalogAccordionLayout::collapsedHeight(24), 24 + 116);
}
