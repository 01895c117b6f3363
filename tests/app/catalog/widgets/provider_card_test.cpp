/*
 * Checks the catalogue card of a provider: first the functions that turn a provider into texts,
 * badges and figures, then the widget with its tap, compare and favourite actions. A card finds
 * its ComparisonController through a scope published on the window above it, so the fixture
 * publishes one before adding cards and withdraws it at the end. A press on compare changes that
 * controller, and the controller's changes come back to the card. Tap and favourite leave through
 * callbacks in Fields, and the screen answers with setFavorite(). Haptics are logged on a virtual
 * clock, so pulse times are exact without waiting.
 */
#include "window_shows.h"
#include "drawn_text_contrast.h"
#include "spoken_events.h"
#include "app/widgets/kit/themed_host.h"

#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/widgets/provider_card.h"
#include "choosing/comparison_controller.h"
#include "catalog/widgets/premium_provider_card_frame.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>

namespace {

// Where the virtual clock starts, in milliseconds. Pulses are logged relative to it, so a pulse at
// once reads "light@0".
constexpr qint64 kCardClockStart = 1'700'000'000'000;

// The figures are picked to exercise the formatting: 4.46 rounds up to 4.5, 12345 shortens to
// 12.3K and the devices label shrinks to 2-5. Trust tier, badge and page tier keep the model's
// defaults, and a test sets the ones it is about.
CatalogProvider cardTestProvider(const QString &id = QStringLiteral("swift")) {
    CatalogProvider p;
    p.id = id;
    p.name = QStringLiteral("Swift VPN");
    p.initials = QStringLiteral("SV");
    p.locationCountry1 = QStringLiteral("Германия");
    p.locationCountry2 = QStringLiteral("Нидерланды");
    p.extraLocationsCount = 21;
    p.tariffCount = 4;
    p.priceFromLabel = QStringLiteral("199 ₽");
    p.devicesLabel = QStringLiteral("от 2 до 5 устройств");
    p.rating = 4.46;
    p.reviewCount = 12345;
    return p;
}

QStringList cardTestTexts(const QList<ProviderCardGradientBadge *> &badges) {
    QStringList out;
    for (auto *b : badges)
        out << b->badge().label;
    return out;
}

// A themed window holding cards, with a comparison published over it and the haptics recorded
// on a virtual clock.
class ProviderCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the clock when a pulse plays, not when it is installed, so
        // clock->advance() shows up in the log.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kCardClockStart; });
        // Published before any card is added, so each card of the fixture can find the comparison
        // when it is shown.
        ComparisonScope::publish(&comparison, &host.window);
        host.window.resize(420, 600);
    }
    // Members are destroyed in reverse order, the comparison before the host. Withdrawing here
    // keeps the registry from pointing at a comparison that is gone while the window still stands.
    void TearDown() override { ScopeRegistry::withdraw("ComparisonController", &host.window); }

    ProviderCard *addCard(ProviderCard::Fields fields) {
        auto *card = host.add(new ProviderCard(std::move(fields)));
        return card;
    }
    ProviderCard::Fields fieldsFor(const CatalogProvider &provider) {
        // Only the tap is wired, to the taps counter. The favourite callback stays empty, so a
        // test that needs that button sets its own.
        ProviderCard::Fields f;
        f.provider = provider;
        f.onTap = [this] { ++taps; };
        return f;
    }

    // Declared first, so the clock is in place before the window and the comparison are built and
    // is the last member to go.
    ScopedVirtualClock clock{kCardClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    ThemedHost host{ThemeMode::Dark};
    ComparisonController comparison;
    int taps = 0;
};

} // namespace

TEST(ProviderCardTextTest, ReviewCountsAndRatings) {
    // The unit is chosen before rounding: 999999 is below a million, so it is divided by 1000 and
    // the 999.999 is then rounded to "1000.0K", not "1.0M". Counts under 1000 stay whole.
    const std::pair<qint64, const char *> counts[] = {
        {0, "0"},         {999, "999"},          {1000, "1.0K"},       {1500, "1.5K"}, {12345, "12.3K"},
        {999999, "1000.0K"}, {1000000, "1.0M"}, {2500000, "2.5M"},
    };
    for (const auto &[count, text] : counts)
        EXPECT_EQ(formatProviderCardReviewCount(count), QString::fromLatin1(text)) << count;
    // A rating has one decimal even when it is whole, and a point as the separator; the spoken
    // text uses a comma instead.
    EXPECT_EQ(providerCardRatingText(0), QStringLiteral("0.0"));
    EXPECT_EQ(providerCardRatingText(4), QStringLiteral("4.0"));
    EXPECT_EQ(providerCardRatingText(4.46), QStringLiteral("4.5"));
}

TEST(ProviderCardTextTest, BadgesComeTrustFirstThenRank) {
    using G = CatalogCardGradient;
    struct Row {
        ProviderTrustTier trust;
        ProviderBadge badge;
        QStringList labels;
        QList<G> gradients;
    };
    // A tier or badge of none adds no entry, so the lists have zero, one or two items. In the last
    // row the rank badge moves up to the first place because no trust badge is there.
    const Row rows[] = {
        {ProviderTrustTier::none, ProviderBadge::none, {}, {}},
        {ProviderTrustTier::verified, ProviderBadge::none, {"Проверено Пелорой"}, {CatalogCardGradients::kBlueCyan}},
        {ProviderTrustTier::verifiedPlus, ProviderBadge::pro, {"Проверено+", "PRO"},
         {CatalogCardGradients::kVioletPink, CatalogCardGradients::kPurplePink}},
        {ProviderTrustTier::partnerElite, ProviderBadge::top, {"Партнёр Elite", "ТОП"},
         {CatalogCardGradients::kAmber, CatalogCardGradients::kGoldOrange}},
        {ProviderTrustTier::none, ProviderBadge::top, {"ТОП"}, {CatalogCardGradients::kGoldOrange}},
    };
    for (const Row &r : rows) {
        CatalogProvider p = cardTestProvider();
        p.trustTier = r.trust;
        p.badge = r.badge;
        const QList<ProviderCardBadge> badges = providerCardBadges(p);
        QStringList labels;
        QList<G> gradients;
        QList<uint> glyphs;
        for (const auto &b : badges) {
            labels << b.label;
            gradients << b.gradient;
            glyphs << b.glyph;
        }
        EXPECT_EQ(labels, r.labels);
        EXPECT_EQ(gradients, r.gradients);
        // Without a trust tier the first badge, if there is one, is the rank's and has another
        // glyph. value(0) gives 0 for an empty list, so a missing badge fails the check and does
        // not crash.
        if (r.trust != ProviderTrustTier::none) {
            EXPECT_EQ(glyphs.value(0), 0xF4BFu) << "every trust badge has the shield";
        }
    }
    // With no trust tier the rank badge is the first, so index 0 reads its glyph.
    CatalogProvider top = cardTestProvider();
    top.badge = ProviderBadge::top;
    EXPECT_EQ(providerCardBadges(top).value(0).glyph, 0xF172u);
    top.badge = ProviderBadge::pro;
    EXPECT_EQ(providerCardBadges(top).value(0).glyph, 0xF4E8u);
}

// White text (10 to 12 px) sits on every badge, the rating pill and the LTE badge: both ends of
// each gradient must carry it at 4.5:1.
TEST(ProviderCardTextTest, WhiteTextReadsOnEveryCardGradient) {
    QList<std::pair<QString, CatalogCardGradient>> shown;
    // Three trust tiers crossed with two ranks bring up every badge but none; several gradients
    // are measured more than once, which does no harm. The surfaces that are not badges are added
    // by hand below.
    for (ProviderTrustTier trust : {ProviderTrustTier::verified, ProviderTrustTier::verifiedPlus, ProviderTrustTier::partnerElite}) {
        for (ProviderBadge badge : {ProviderBadge::top, ProviderBadge::pro}) {
            CatalogProvider p = cardTestProvider();
            p.trustTier = trust;
            p.badge = badge;
            for (const ProviderCardBadge &b : providerCardBadges(p))
                shown.append({b.label, b.gradient});
        }
    }
    shown.append({QStringLiteral("rating pill"), CatalogCardGradients::kGoldOrange});
    shown.append({QStringLiteral("LTE"), CatalogCardGradients::kBlueCyan});
    shown.append({QStringLiteral("compared"), CatalogCardGradients::kPurplePink});
    for (const auto &[label, gradient] : shown) {
        // Checking the two ends is enough: on a straight blend of two sRGB colours no point is
        // brighter than the brighter end, so white text has its lowest contrast at one of them.
        for (QRgb stop : {gradient.from, gradient.to})
            EXPECT_GE(contrastRatio(Qt::white, QColor::fromRgba(stop)), 4.5)
                << label.toStdString() << " on #" << QString::number(stop & 0xFFFFFF, 16).toStdString();
    }
}

TEST(ProviderCardTextTest, StatLines) {
    CatalogProvider p = cardTestProvider();
    // The price label gets the monthly suffix, and "от 2 до 5 устройств" is cut down to "2-5" to
    // fit its box.
    EXPECT_EQ(providerCardStats(p), (QList<ProviderCardStat>{{0xF5A3, "Тарифов", "4"},
                                                              {0xF264, "От", "199 ₽/мес"},
                                                              {0xF574, "Устройств", "2-5"}}));
    // The model's defaults are shown as they are.
    CatalogProvider empty;
    // The suffix is added to whatever the label holds, so a dash for an unknown price becomes
    // "—/мес". The tariff count, left unset, reads as "0".
    empty.priceFromLabel = QStringLiteral("—");
    const QList<ProviderCardStat> stats = providerCardStats(empty);
    EXPECT_EQ(stats[0].value, QStringLiteral("0"));
    EXPECT_EQ(stats[1].value, QStringLiteral("—/мес"));
}

TEST(CatalogProviderCardStyleTest, FollowsTheThemeAboveTheCard) {
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        // This window has no comparison published and is never shown: the style must be right as
        // soon as the card sits under the themed window.
        auto *card = host.add(new ProviderCard(ProviderCard::Fields{cardTestProvider()}));
        const CatalogProviderCardStyle s = card->style();
        EXPECT_EQ(s.isDark, mode == ThemeMode::Dark);
        EXPECT_EQ(s.palette, host.palette());
        EXPECT_EQ(card->body()->style().cardDecoration().fill, host.palette().surface);
    }
}

TEST_F(ProviderCardTest, ShowsTheProvidersFacts) {
    ProviderCard::Fields f = fieldsFor(cardTestProvider());
    f.rank = 3;
    // One highlight more than the card shows, to prove that the third is dropped.
    f.highlights = {QStringLiteral("От 199 ₽"), QStringLiteral("Высокий рейтинг"), QStringLiteral("12 стран")};
    ProviderCard *card = addCard(f);
    ProviderCard *plain = addCard(fieldsFor(cardTestProvider(QStringLiteral("plain"))));
    // Shown before the checks because the widths and positions below exist only once the layout
    // has run.
    host.show();

    EXPECT_EQ(card->findChild<KitElidedLabel *>(QStringLiteral("providerCardName"))->text(), QStringLiteral("Swift VPN"));
    EXPECT_EQ(card->findChild<KitElidedLabel *>(QStringLiteral("providerCardLocations"))->text(),
              QStringLiteral("Германия — Нидерланды и ещё 21"));
    EXPECT_EQ(card->findChild<ProviderCardRatingPill *>()->text(), QStringLiteral("4.5"));
    // Drawn, the count is shortened to 12.3K, while the spoken description below gives 12345 in
    // full.
    EXPECT_EQ(card->findChild<KitLabel *>(QStringLiteral("providerCardReviewCount"))->plainText(), QStringLiteral("12.3K"));
    // Read aloud, the lines under the name say what their numbers count.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(plain->body())
                    ->text(QAccessible::Description)
                    .startsWith(QStringLiteral("Германия, Нидерланды и ещё 21 локация, Рейтинг 4,5, 12345 отзывов")))
        << qPrintable(QAccessible::queryAccessibleInterface(plain->body())->text(QAccessible::Description));
    QStringList chips;
    for (auto *chip : card->findChildren<ProviderCardHighlightChip *>())
        chips << chip->label();
    EXPECT_EQ(chips, (QStringList{"От 199 ₽", "Высокий рейтинг"})) << "only the first two highlights";
    QStringList stats;
    for (auto *box : card->findChildren<ProviderCardStatBox *>())
        stats << box->stat().value;
    EXPECT_EQ(stats, (QStringList{"4", "199 ₽/мес", "2-5"}));
    // Only the outer two are compared, since leftover pixels of an uneven division may make the
    // middle one differ.
    const auto boxes = card->findChildren<ProviderCardStatBox *>();
    EXPECT_EQ(boxes[0]->width(), boxes[2]->width()) << "the three figures share the width";

    // The rank comes before the logo; without one the logo leads.
    auto *rank = card->findChild<ProviderCardRankBadge *>();
    // The pointer is used on the next lines, so a missing rank must end the test here.
    ASSERT_TRUE(rank);
    EXPECT_EQ(rank->text(), QStringLiteral("#3"));
    auto *avatar = card->findChild<ProviderAvatarTile *>();
    // Both positions are mapped to the card because the two widgets need not share a parent, and
    // raw x values would then not compare.
    EXPECT_LT(rank->mapTo(card, QPoint()).x(), avatar->mapTo(card, QPoint()).x());
    EXPECT_EQ(avatar->inputs().size, 52);
    EXPECT_EQ(avatar->inputs().cornerRadius, 14);
    EXPECT_EQ(avatar->initialsBackground(), providerAvatarColor(avatar->inputs().providerId));
    EXPECT_FALSE(plain->findChild<ProviderCardRankBadge *>());
    // With no rank in front, the logo starts at the body's own 14 px inset.
    EXPECT_EQ(plain->findChild<ProviderAvatarTile *>()->mapTo(plain->body(), QPoint()).x(), 14);
    // findChild also returns hidden widgets, so a null result means the rows were not built at
    // all, not just hidden.
    EXPECT_FALSE(plain->findChild<QWidget *>(QStringLiteral("providerCardHighlights")));
    EXPECT_FALSE(plain->findChild<QWidget *>(QStringLiteral("providerCardBadges"))) << "no trust tier, no badge";
}

// The wizard's rank and the highlight chips ("От 99 ₽") read in both themes: measured on the
// drawn pixels, 4.5:1 at the palest point of the rank's fade.
TEST(ProviderCardContrastTest, TheRankAndTheHighlightChipsReadInBothThemes) {
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        // There is no fixture here, so each round makes, publishes and withdraws its own
        // comparison. The withdrawal has to come before the round ends, because both the
        // comparison and the window are destroyed there.
        ComparisonController comparison;
        ComparisonScope::publish(&comparison, &host.window);
        host.window.resize(420, 600);
        ProviderCard::Fields f;
        f.provider = cardTestProvider();
        f.rank = 1;
        f.highlights = {QStringLiteral("От 99 ₽")};
        auto *card = host.add(new ProviderCard(std::move(f)));
        host.show();
        auto *rank = card->findChild<ProviderCardRankBadge *>();
        auto *chip = card->findChild<ProviderCardHighlightChip *>();
        ASSERT_TRUE(rank && chip);
        // Measured on the drawn widget, so the text colour and what lies behind it both count, not
        // just the style's constants.
        EXPECT_GE(drawnTextContrast(rank), 4.5) << "the rank";
        EXPECT_GE(drawnTextContrast(chip), 4.5) << "the highlight chip";
        ScopeRegistry::withdraw("ComparisonController", &host.window);
    }
}

TEST_F(ProviderCardTest, BadgeRowAndLteBadge) {
    CatalogProvider p = cardTestProvider();
    p.trustTier = ProviderTrustTier::verifiedPlus;
    p.badge = ProviderBadge::pro;
    p.catalogTier = ProviderCatalogTier::alwaysOnline;
    // The LTE badge needs two things at once: a provider that qualifies and a screen that allows
    // it. The three cards have both, only the provider, and only the permission.
    ProviderCard::Fields withLte = fieldsFor(p);
    withLte.showLteBadge = true;
    ProviderCard *shown = addCard(withLte);
    ProviderCard *hidden = addCard(fieldsFor(p)); // showLteBadge off
    CatalogProvider wifi = cardTestProvider(QStringLiteral("wifi"));
    ProviderCard::Fields wifiFields = fieldsFor(wifi);
    wifiFields.showLteBadge = true;
    ProviderCard *noLte = addCard(wifiFields);
    host.show();

    EXPECT_EQ(cardTestTexts(shown->findChildren<ProviderCardGradientBadge *>()), (QStringList{"Проверено+", "PRO"}));
    EXPECT_TRUE(shown->findChild<ProviderCardLteBadge *>());
    EXPECT_EQ(ProviderCardLteBadge::text(), QStringLiteral("Всегда на связи (LTE)"));
    EXPECT_FALSE(hidden->findChild<ProviderCardLteBadge *>()) << "not allowed by the screen";
    EXPECT_FALSE(noLte->findChild<ProviderCardLteBadge *>()) << "neither always online nor an LTE tariff";
}

TEST_F(ProviderCardTest, TapPlaysTheHapticAndOpens) {
    ProviderCard *card = addCard(fieldsFor(cardTestProvider()));
    host.show();
    // The click lands in the middle, 4 px above the bottom edge, clear of the action buttons,
    // whose presses do not reach the card.
    QTest::mouseClick(card->body(), Qt::LeftButton, {}, QPoint(card->body()->width() / 2, card->body()->height() - 4));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(haptics->pulses(), QStringList{"light@0"});
}

TEST_F(ProviderCardTest, CompareAddsMarksAndNeverRemoves) {
    ProviderCard *card = addCard(fieldsFor(cardTestProvider()));
    host.show();
    ProviderCardActionButton *compare = card->compareButton();
    ASSERT_TRUE(compare->isVisible());
    EXPECT_EQ(compare->glyph(), 0xF330u);
    EXPECT_EQ(compare->toolTip(), QStringLiteral("Добавить в сравнение"));
    EXPECT_FALSE(compare->isHighlighted());
    // What a screen reader hears of it: a switch, off until the provider is compared.
    const auto heard = [compare] { return QAccessible::queryAccessibleInterface(compare)->state(); };
    EXPECT_TRUE(heard().checkable);
    EXPECT_FALSE(heard().checked);

    QTest::mouseClick(compare, Qt::LeftButton);
    // The second pulse comes 150 ms after the press; advancing by 200 lets it play.
    clock->advance(200);
    // Fatal, because the next line reads the first provider.
    ASSERT_EQ(comparison.providers().size(), 1);
    EXPECT_EQ(comparison.providers()[0].id, QStringLiteral("swift"));
    EXPECT_EQ(haptics->pulses(), (QStringList{"medium@0", "light@150"})) << "the favourite heartbeat, added";
    EXPECT_EQ(taps, 0) << "the button's tap does not reach the card";
    EXPECT_TRUE(card->isCompared());
    EXPECT_EQ(compare->glyph(), 0xF1EEu);
    EXPECT_EQ(compare->toolTip(), QStringLiteral("В сравнении"));
    EXPECT_TRUE(compare->isHighlighted());
    EXPECT_TRUE(heard().checked);

    // The log is emptied so that the next check sees only what the second press plays.
    haptics->clear();
    QTest::mouseClick(compare, Qt::LeftButton);
    // Well past the 150 ms at which a second pulse would come, so an empty log means that no
    // heartbeat was started.
    clock->advance(500);
    EXPECT_EQ(comparison.providers().size(), 1) << "a compared card offers no removal";
    EXPECT_TRUE(haptics->pulses().isEmpty());
    EXPECT_TRUE(heard().checked) << "a press asks; it does not turn the switch off";

    // The card follows the comparison's own changes.
    comparison.removeProviderAt(0);
    EXPECT_FALSE(compare->isHighlighted());
    EXPECT_FALSE(heard().checked);
    EXPECT_EQ(compare->toolTip(), QStringLiteral("Добавить в сравнение"));
}

TEST_F(ProviderCardTest, FullComparisonRefusesQuietly) {
    // Three other providers fill the comparison. This card's provider is not among them, so it is
    // refused for lack of room and not because it is already in.
    comparison.setProviders({cardTestProvider(QStringLiteral("a")), cardTestProvider(QStringLiteral("b")),
                             cardTestProvider(QStringLiteral("c"))});
    ProviderCard *card = addCard(fieldsFor(cardTestProvider()));
    host.show();
    QTest::mouseClick(card->compareButton(), Qt::LeftButton);
    clock->advance(500);
    EXPECT_EQ(comparison.providers().size(), 3);
    EXPECT_FALSE(card->isCompared());
    EXPECT_TRUE(haptics->pulses().isEmpty());
    EXPECT_EQ(card->compareButton()->toolTip(), QStringLiteral("Добавить в сравнение"));
    EXPECT_EQ(taps, 0);

    // No message, but the button says it where a screen reader reads it, and a press from the
    // keyboard is answered in speech.
    QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(card->compareButton());
    EXPECT_EQ(heard->text(QAccessible::Description), ProviderCard::comparisonFullText());
    SpokenEvents spoken;
    // The focus reason is that of the Tab key, as for someone who reached the button by keyboard;
    // the mouse press above was refused without a message.
    card->compareButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card->compareButton(), Qt::Key_Space);
    EXPECT_EQ(spoken.notifications(), QStringList{ProviderCard::comparisonFullText()});
    EXPECT_EQ(comparison.providers().size(), 3);

    // Two of three places are taken now, so the button must stop saying that the comparison is
    // full.
    comparison.removeProviderAt(0);
    EXPECT_NE(heard->text(QAccessible::Description), ProviderCard::comparisonFullText()) << "room again";
}

TEST_F(ProviderCardTest, FavouriteButtonCallsThrough) {
    int toggles = 0;
    ProviderCard::Fields f = fieldsFor(cardTestProvider());
    // The callback holds a reference to a local counter, while the card lives on in the fixture's
    // window: the button may not be pressed after the test body ends.
    f.onFavoriteToggle = [&toggles] { ++toggles; };
    ProviderCard *card = addCard(f);
    host.show();
    ProviderCardActionButton *favorite = card->favoriteButton();
    ASSERT_TRUE(favorite->isVisible());
    EXPECT_EQ(favorite->toolTip(), QStringLiteral("В избранное"));
    EXPECT_FALSE(favorite->isHighlighted());
    // The button shows the card's own heart widget, so a change to the heart is what the user sees
    // on the button.
    EXPECT_EQ(favorite->iconWidget(), card->heart());
    EXPECT_FALSE(card->heart()->isFavorite());
    // The favourite button sits directly under compare, 6 px below its lower edge.
    EXPECT_EQ(card->compareButton()->y() + card->compareButton()->height() + 6, favorite->y());

    QTest::mouseClick(favorite, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(haptics->pulses().isEmpty()) << "the screen's toggle plays what it plays";

    // The screen answers with the new state: the heart fills.
    card->setFavorite(true);
    EXPECT_TRUE(card->heart()->isFavorite());
    EXPECT_EQ(card->heart()->currentColor(), QColor::fromRgba(0xFFEC4899));
    EXPECT_EQ(favorite->toolTip(), QStringLiteral("Убрать из избранного"));

    // From the keyboard the new name is heard (Orca drops the name change itself).
    SpokenEvents spoken;
    // The button takes the focus before the change, since it is the focused control whose new name
    // has to be spoken.
    favorite->setFocus(Qt::TabFocusReason);
    card->setFavorite(false);
    EXPECT_EQ(spoken.notifications(), QStringList{QStringLiteral("В избранное")});
    // The same value a second time: the count must stay at one, so a screen may repeat its state
    // without the user hearing it twice.
    card->setFavorite(false);
    EXPECT_EQ(spoken.notifications().size(), 1) << "nothing changed, nothing said";
}

TEST(ProviderCardActionsTest, ColumnFollowsWhatIsOffered) {
    // Declared before the host so that it is there when the first widgets are made. The host's own
    // window is allowed; any other widget that opens as a window would appear in text(). In Qt a
    // widget shown before it has a parent does just that.
    WindowShows shows;
    ThemedHost host(ThemeMode::Light);
    shows.allow(&host.window);
    // Two cards without a comparison above them, one with no callback at all and one with only the
    // favourite.
    ProviderCard *bare = host.add(new ProviderCard(ProviderCard::Fields{cardTestProvider()}));
    ProviderCard::Fields favOnly{cardTestProvider()};
    favOnly.onFavoriteToggle = [] {};
    ProviderCard *fav = host.add(new ProviderCard(favOnly));
    host.show();
    EXPECT_FALSE(bare->comparison());
    EXPECT_FALSE(bare->findChild<QWidget *>(QStringLiteral("providerCardActions"))->isVisible())
        << "no comparison and no favourite: no action column";
    // The compare button exists even when it is not offered, so visibility is checked here and not
    // a null pointer.
    EXPECT_FALSE(fav->compareButton()->isVisible());
    EXPECT_TRUE(fav->favoriteButton()->isVisible());
    EXPECT_EQ(shows.text(), "") << "a part of a card opened as a window";

    // A comparison published later is found when the card is shown again.
    ComparisonController comparison;
    ComparisonScope::publish(&comparison, &host.window);
    bare->hide();
    bare->show();
    EXPECT_EQ(bare->comparison(), &comparison);
    EXPECT_TRUE(bare->compareButton()->isVisible());
    // Only the comparison was added. The favourite still has no callback, so its button stays
    // hidden in the column that is now visible.
    EXPECT_FALSE(bare->favoriteButton()->isVisible());
    ScopeRegistry::withdraw("ComparisonController", &host.window);
}

TEST(ProviderCardPremiumTest, GlassCardInsideTheFrame) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        CatalogProvider premium = cardTestProvider();
        // The page tier is what turns the card into glass; apart from the id, the standard card
        // beside it has the same data.
        premium.pageTier = ProviderPageTier::premium;
        ProviderCard *glass = host.add(new ProviderCard(ProviderCard::Fields{premium}));
        ProviderCard *standard = host.add(new ProviderCard(ProviderCard::Fields{cardTestProvider(QStringLiteral("std"))}));
        host.window.resize(420, 700);
        host.show();

        // Fatal, since the checks below go through the frame; a standard card has none.
        ASSERT_TRUE(glass->frame());
        EXPECT_EQ(glass->frame()->child(), glass->body());
        EXPECT_TRUE(glass->body()->isPremium());
        EXPECT_EQ(glass->body()->style().cardDecoration(), glass->style().premiumGlassDecoration());
        EXPECT_LT(glass->body()->style().cardDecoration().fill.alphaF(), 0.9) << "translucent glass";
        // The frame gives the premium card its gap; the standard card leaves its own.
        EXPECT_EQ(glass->height(), glass->frame()->height());
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A body at y 2
        // and 140 high has its bottom at 141, and in a frame of 154 that leaves 154 - 141 - 1 =
        // 12, the 2 px inset plus the gap of 10.
        EXPECT_EQ(glass->frame()->height() - glass->body()->geometry().bottom() - 1,
                  PremiumProviderCardFrame::kCardInset + PremiumProviderCardFrame::kGapBelow);
        EXPECT_FALSE(standard->frame());
        // Without a frame the card itself is taller than its body by the gap, so both kinds keep
        // their distance from the next card.
        EXPECT_EQ(standard->height() - standard->body()->height(), ProviderCard::kGapBelow);
        EXPECT_EQ(standard->body()->style().cardDecoration().fill, host.palette().surface);
    }
}
