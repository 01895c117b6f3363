/*
 * Checks which badge labels a tariff yields and how its card shows them with price, details,
 * rating and outline. The label function is tested alone on small rows, while the card tests build
 * cards in a themed host and look up their parts by type or object name. Both start from plain
 * tariff data and change only the fields under test. The last test drives a press and a release
 * with a recorder and a virtual clock, to tie the callback to the release and the haptic to the
 * same moment.
 */
#include "app/widgets/kit/themed_host.h"
#include "drawn_text_contrast.h"

#include "catalog/widgets/catalog_rating_summary.h"
#include "catalog/widgets/lte_badge_chip.h"
#include "catalog/widgets/tariff_card.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/text/kit_text.h"

#include <QtTest/QTest>

namespace {

// Sets neither badges, nor the popular and LTE flags, nor a rating, so whatever marks a card shows
// come from what the test adds.
CatalogTariff tariffCardTestTariff() {
    CatalogTariff t;
    t.tariffId = QStringLiteral("year");
    t.name = QStringLiteral("Годовой");
    t.price = QStringLiteral("1 990 ₽");
    t.pricePeriodLabel = QStringLiteral("/ год");
    t.devices = QStringLiteral("5 устройств");
    t.traffic = QStringLiteral("Безлимит");
    t.bandwidth = QStringLiteral("100 Мбит/с");
    t.subscription = QStringLiteral("12 месяцев");
    return t;
}

// Overflow chips are counted apart from badge chips, so a "+2" cannot slip into the list of
// labels. The labels keep the order of the search, which lets the callers check the order too.
QStringList tariffChipLabels(const QWidget *card, bool overflow) {
    QStringList out;
    for (auto *chip : card->findChildren<TariffCardBadgeChip *>()) {
        if (chip->isOverflow() == overflow)
            out << chip->label();
    }
    return out;
}

QColor tariffTestAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

} // namespace

TEST(TariffCardBadgesTest, LabelsInOrderWithoutRepeats) {
    struct Row {
        bool popular;
        QStringList badges;
        QStringList labels;
    };
    // The popular flag puts its label first, and a key that repeats it adds nothing. In the fifth
    // row the flag and five keys give four labels, because the second "new" and the empty key drop
    // out. An unknown key is shown as it stands, a blank one is not.
    const Row rows[] = {
        {true, {"popular", "hit"}, {"Популярный", "Хит"}},
        {true, {}, {"Популярный"}},
        {false, {}, {}},
        {false, {"hit", "popular"}, {"Хит", "Популярный"}},
        {true, {"new", "", "new", "best_value", "recommended"}, {"Популярный", "Новинка", "Лучший", "Рекомендуем"}},
        {false, {"weird", "  "}, {"weird"}},
    };
    for (const Row &r : rows) {
        CatalogTariff t;
        t.isPopular = r.popular;
        t.badges = r.badges;
        EXPECT_EQ(tariffCardBadgeLabels(t), r.labels) << r.badges.join(u',').toStdString();
    }
}

TEST(TariffCardTest, NameMarksPriceDetailsAndRating) {
    ThemedHost host(ThemeMode::Light);
    // The flag and four keys make five labels, two more than the three the card shows, so the rest
    // become "+2".
    CatalogTariff five = tariffCardTestTariff();
    five.isLte = true;
    five.badges = {"hit", "new", "best_value", "recommended"};
    five.isPopular = true;
    five.rating = 4.7;
    five.reviewCount = 12;
    // A discount changes nothing here: the card shows the price text as the catalogue sends it.
    five.hasDiscount = true;
    five.discountPercent = 15;
    five.originalPriceLabel = QStringLiteral("₽2340");
    TariffCard *card = host.add(new TariffCard(five, {}));

    // Exactly three labels is the limit case: all of them fit and no overflow chip may appear.
    CatalogTariff three = tariffCardTestTariff();
    three.badges = {"hit", "new", "recommended"};
    TariffCard *exact = host.add(new TariffCard(three, {}));

    CatalogTariff lteOnly = tariffCardTestTariff();
    lteOnly.isLte = true;
    TariffCard *lte = host.add(new TariffCard(lteOnly, {}));

    // Mixes texts made of spaces with empty ones, because both must count as missing. With all
    // four gone, the details container itself is not created.
    CatalogTariff bare = tariffCardTestTariff();
    bare.devices = QStringLiteral("   ");
    bare.traffic.clear();
    bare.bandwidth = QStringLiteral(" ");
    bare.subscription.clear();
    TariffCard *plain = host.add(new TariffCard(bare, {}));
    host.window.resize(420, 900);
    host.show();

    EXPECT_EQ(card->findChild<KitElidedLabel *>(QStringLiteral("tariffCardName"))->text(), QStringLiteral("Годовой"));
    EXPECT_EQ(card->findChild<KitElidedLabel *>(QStringLiteral("tariffCardName"))->maxLines(), 2);
    EXPECT_TRUE(card->findChild<LteBadgeChip *>()->isCompact());
    EXPECT_EQ(tariffChipLabels(card, false), (QStringList{"Популярный", "Хит", "Новинка"}));
    EXPECT_EQ(tariffChipLabels(card, true), QStringList{"+2"});
    EXPECT_EQ(tariffChipLabels(exact, false), (QStringList{"Хит", "Новинка", "Рекомендуем"}));
    EXPECT_TRUE(tariffChipLabels(exact, true).isEmpty());
    EXPECT_TRUE(lte->findChild<LteBadgeChip *>());
    EXPECT_TRUE(tariffChipLabels(lte, false).isEmpty());
    EXPECT_FALSE(plain->findChild<QWidget *>(QStringLiteral("tariffCardMarks"))) << "nothing under the name";

    auto *price = card->findChild<TariffCardPriceRow *>();
    EXPECT_EQ(price->price(), QStringLiteral("1 990 ₽"));
    EXPECT_EQ(price->period(), QStringLiteral("/ год"));

    QList<uint> glyphs;
    QStringList details;
    for (auto *item : card->findChildren<TariffCardDetailItem *>()) {
        glyphs << item->glyph();
        details << item->text();
    }
    EXPECT_EQ(glyphs, (QList<uint>{0xF4BF, 0xF33A, 0xF5A3, 0xF1D2})) << "devices, traffic, bandwidth, period";
    EXPECT_EQ(details, (QStringList{"5 устройств", "Безлимит", "100 Мбит/с", "12 месяцев"}));
    EXPECT_FALSE(plain->findChild<QWidget *>(QStringLiteral("tariffCardDetails"))) << "blank texts give no row";

    // A card without reviews still has this widget, as the lookup in the bare card shows; only
    // hasReviews() differs.
    auto *summary = card->findChild<CatalogRatingSummary *>();
    EXPECT_EQ(summary->inputs().starSize, 12);
    EXPECT_TRUE(summary->inputs().compact);
    EXPECT_FALSE(summary->inputs().countLabel);
    EXPECT_TRUE(summary->hasReviews());
    EXPECT_FALSE(plain->findChild<CatalogRatingSummary *>()->hasReviews()) << "\"Нет отзывов\"";

    // The gap to the next card is part of this card's own height but lies outside the part that
    // lifts.
    EXPECT_EQ(card->height() - card->lift()->height(), TariffCard::kGapBelow);
}

TEST(TariffCardTest, SpecTextsKeepTheirSpacesAndAreCutAt200) {
    ThemedHost host(ThemeMode::Dark);
    CatalogTariff t = tariffCardTestTariff();
    // Trimming decides only whether a text is blank. A text that is shown keeps its outer spaces.
    t.traffic = QStringLiteral("  Безлимит  ");
    t.devices = QString(80, u'Ж');
    TariffCard *card = host.add(new TariffCard(t, {}));
    host.show();
    // The items come as devices, traffic, bandwidth, period, so index 0 is the long text and index
    // 1 the spaced one. The size check guards that indexing.
    const auto items = card->findChildren<TariffCardDetailItem *>();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1]->text(), QStringLiteral("  Безлимит  "));
    EXPECT_EQ(items[1]->shownText(), QStringLiteral("  Безлимит  "));
    EXPECT_TRUE(items[0]->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(items[0]->width(), 12 + 6 + TariffCardDetailItem::kMaxTextWidth);
}

TEST(TariffCardTest, OutlineFollowsThePopularMarkInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        CatalogTariff popular = tariffCardTestTariff();
        popular.isPopular = true;
        // Has the "popular" key without the flag. It gets the same chip as the flagged tariff, but
        // the ordinary thin border and no shadow.
        CatalogTariff keyOnly = tariffCardTestTariff();
        keyOnly.badges = {"popular"};
        TariffCard *outlined = host.add(new TariffCard(popular, {}));
        TariffCard *plain = host.add(new TariffCard(keyOnly, {}));
        host.show();
        const AppPalette &p = host.palette();
        // rgba() brings both colours down to 8 bits per channel, so a tiny difference in how the
        // alpha was stored does not fail the comparison.
        EXPECT_EQ(outlined->borderColor().rgba(), tariffTestAlpha(p.accent, 0.5).rgba());
        EXPECT_EQ(outlined->borderWidth(), 1.5);
        EXPECT_EQ(outlined->shadowColor().rgba(), tariffTestAlpha(p.accent, 0.1).rgba());
        EXPECT_EQ(plain->borderColor(), p.border) << "the key alone does not outline";
        EXPECT_EQ(plain->borderWidth(), 0.5);
        EXPECT_FALSE(plain->shadowColor().isValid());
        EXPECT_EQ(tariffChipLabels(plain, false), QStringList{"Популярный"});

        // Badge chips keep their tints in both themes, and their texts ("Лучший", "+2") read
        // on them in each.
        auto *chip = outlined->findChild<TariffCardBadgeChip *>();
        EXPECT_EQ(chip->fillColor().rgba(), tariffTestAlpha(QColor::fromRgba(0xFF3B82F6), 0.2).rgba());
        EXPECT_EQ(chip->borderColor().rgba(), tariffTestAlpha(QColor::fromRgba(0xFF3B82F6), 0.3).rgba());
        // This chip joins a host that is already visible, so the host is shown again before the
        // chip's drawn text is measured.
        auto *overflow = host.add(new TariffCardBadgeChip(QStringLiteral("+2"), true));
        host.show();
        // 4.5 is the WCAG AA minimum contrast for text of normal size.
        EXPECT_GE(drawnTextContrast(chip), 4.5) << chip->label().toStdString();
        EXPECT_GE(drawnTextContrast(overflow), 4.5) << "the overflow count";
    }
}

TEST(TariffCardTest, TapLiftsPlaysTheHapticAndOpens) {
    ScopedVirtualClock clock;
    const qint64 start = clock->nowMs();
    auto haptics = RecordingHaptics::install([&clock, start] { return clock->nowMs() - start; });
    ThemedHost host(ThemeMode::Light);
    int taps = 0;
    TariffCard *card = host.add(new TariffCard(tariffCardTestTariff(), [&taps] { ++taps; }));
    host.show();

    QWidget *name = card->findChild<QWidget *>(QStringLiteral("tariffCardName"));
    // The mouse calls below take coordinates of the widget they are sent to, so the centre of the
    // name is converted to those of the lifting part.
    const QPoint at = name->mapTo(card->lift(), name->rect().center());
    // Press and release are sent separately to show that the press alone lifts the card, while the
    // callback waits for the release.
    QTest::mousePress(card->lift(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(card->lift()->isPressed());
    EXPECT_EQ(taps, 0);
    QTest::mouseRelease(card->lift(), Qt::LeftButton, {}, at);
    EXPECT_EQ(taps, 1);
    // The clock is not advanced in this test, so the single pulse was played without a delay, and
    // press and release share it.
    EXPECT_EQ(haptics->pulses(), QStringList{"medium@0"});
}
