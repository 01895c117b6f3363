/*
 * Checks how the texts on a 350 × 140 banner slide are chosen, placed, styled, wrapped and brought
 * in. The overlay tests get a shown overlay from showOverlay() and then move its controller by
 * hand with setCurrentTime(), or jump to the end with finishEntrance(), so their checks name an
 * exact moment of the entrance instead of waiting for it. Wrapping is tested one level lower, on
 * text widgets built with a fixed width and on bannerWordWrapLines(), which works on plain
 * numbers.
 */
#include "app/catalog/widgets/catalog_banner_test_support.h"
#include "fakes/fake_system_appearance.h"

#include "catalog/widgets/banner_text_overlay.h"

#include <QtCore/QVariantAnimation>

#include <cmath>

namespace {

constexpr int kSlideWidth = 350;
constexpr int kSlideHeight = 140;

class BannerTextOverlayTest : public ::testing::Test {
protected:
    // The geometry is set before the overlay is shown, so the first frame is already laid out for
    // the slide's size. The overlay is a child of host.window and goes away with it; tests don't
    // delete it.
    BannerTextOverlay *showOverlay(QList<CatalogBannerTextLayer> layers, bool isActive = true, int activeIndex = 0) {
        auto *overlay = new BannerTextOverlay(std::move(layers), isActive, activeIndex, &host.window);
        overlay->setGeometry(0, 0, kSlideWidth, kSlideHeight);
        host.show();
        overlay->show();
        QCoreApplication::processEvents(); // after the first frame the entrance starts
        return overlay;
    }
    // Gives "role:text" for each text in the overlay's own order, so one list comparison covers
    // presence, order and wording.
    static QStringList roles(const BannerTextOverlay *overlay) {
        QStringList out;
        for (const AdaptiveBannerText *text : overlay->texts())
            out << text->role() + QLatin1Char(':') + text->text();
        return out;
    }
    // The duration is asked from the controller because it depends on the number of blocks: the
    // tests below see 700 for one, 1200 for four and 1350 for six.
    static void finishEntrance(BannerTextOverlay *overlay) {
        overlay->controller()->setCurrentTime(overlay->controller()->duration());
    }
    static QRect box(const BannerWordWrapText *text) { return text->textBox(); }

    ThemedHost host{ThemeMode::Light};
};

// Listed in another order than the one shown (badge, headline, subline, cta), so the tests prove
// that the role decides a text's place, not its position in the input.
const QList<CatalogBannerTextLayer> kFourBlocks{
    bannerLayer(QStringLiteral("cta"), QStringLiteral("Купить")),
    bannerLayer(QStringLiteral("subline"), QStringLiteral("Все тарифы дешевле")),
    bannerLayer(QStringLiteral("badge"), QStringLiteral("Акция")),
    bannerLayer(QStringLiteral("headline"), QStringLiteral("Весенняя скидка")),
};

} // namespace

TEST_F(BannerTextOverlayTest, PlacesBadgeStackAndCallToActionByRole) {
    QList<CatalogBannerTextLayer> layers = kFourBlocks;
    layers << bannerLayer(QStringLiteral("legal"), QStringLiteral("Условия на сайте"))
           << bannerLayer(QStringLiteral("sticker"), QStringLiteral("не показывается"))
           << bannerLayer(QStringLiteral("cta"), QStringLiteral("Подробнее"));
    auto *overlay = showOverlay(layers);
    finishEntrance(overlay);

    // Seven layers go in and five texts come out: the sticker has no place, and of the two calls
    // to action only the first is shown.
    EXPECT_EQ(roles(overlay), (QStringList{"badge:Акция", "headline:Весенняя скидка", "subline:Все тарифы дешевле",
                                           "legal:Условия на сайте", "cta:Подробнее"}));
    EXPECT_EQ(overlay->arrangement().blockCount, 6) << "both calls to action count, the sticker does not";
    EXPECT_EQ(overlay->controller()->duration(), 1350);

    // With 10 px free on each side, inner is 330. The call to action takes floor(118.8) = 118, and
    // after a gap of 4 the stack keeps 208. The call to action then starts at 222 and ends at 340,
    // which is the right margin again.
    const int inner = kSlideWidth - 20;
    const int ctaWidth = int(std::floor(inner * 0.36));
    const int stackWidth = inner - 4 - ctaWidth;
    const QRect badge = box(overlay->badge());
    EXPECT_EQ(badge.topLeft(), QPoint(10, int(std::lround(kSlideHeight * 0.06))));
    EXPECT_EQ(badge.width(), inner);
    const QRect cta = box(overlay->cta());
    EXPECT_EQ(cta.width(), ctaWidth);
    EXPECT_EQ(cta.left(), 10 + stackWidth + 4);
    EXPECT_TRUE(overlay->cta()->alignEnd());
    // 140 − 11.2 = 128.8, rounded to 129. QRect::bottom() is the last row inside the box, hence
    // the + 1 when comparing it with an edge.
    const int bottom = int(std::lround(kSlideHeight - kSlideHeight * 0.08));
    EXPECT_EQ(cta.bottom() + 1, bottom);
    QList<AdaptiveBannerText *> stack = overlay->stack();
    ASSERT_EQ(stack.size(), 3);
    EXPECT_NEAR(box(stack.last()).bottom() + 1, bottom, 1) << "the row's children meet at the bottom";
    for (int i = 0; i < stack.size(); ++i) {
        EXPECT_EQ(box(stack.at(i)).left(), 10);
        EXPECT_EQ(box(stack.at(i)).width(), stackWidth);
        if (i > 0) {
            // The gap is 2 % of the height, 2.8 px, while boxes sit on whole pixels, so one pixel
            // of difference is allowed.
            EXPECT_NEAR(box(stack.at(i)).top() - box(stack.at(i - 1)).bottom() - 1, kSlideHeight * 0.02, 1);
        }
    }
}

TEST_F(BannerTextOverlayTest, TextsAreClampedColouredWeightedAndSizedByRole) {
    const QString forty = QStringLiteral("Самый быстрый VPN для всей семьи сразу!!");
    ASSERT_EQ(forty.size(), 40);
    auto *overlay = showOverlay({
        bannerLayer(QStringLiteral("headline"), forty, QStringLiteral(" #ff8800 "), QStringLiteral("bold")),
        bannerLayer(QStringLiteral("subline"), QStringLiteral("Подписка"), QStringLiteral("#F80"), QStringLiteral("Bold")),
        bannerLayer(QStringLiteral("cta"), QStringLiteral("Купить"), QStringLiteral("#80FF8800"), QStringLiteral("semibold")),
    });
    finishEntrance(overlay);
    AdaptiveBannerText *headline = overlay->stack().at(0);
    AdaptiveBannerText *subline = overlay->stack().at(1);
    AdaptiveBannerText *cta = overlay->cta();

    // 40 characters go in and the first 32 stay, cut by count without regard to words. The colour
    // below was given with spaces around it and is still read.
    EXPECT_EQ(headline->text(), forty.left(32));
    EXPECT_EQ(headline->textStyle().color, QColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(headline->textStyle().font.weight(), QFont::Bold);
    EXPECT_NEAR(headline->textStyle().font.letterSpacing(), -0.2, 1.0 / 64) << "QFont keeps 64ths of a pixel";
    EXPECT_EQ(subline->textStyle().color, QColor(Qt::white)) << "three digits give white";
    EXPECT_EQ(subline->textStyle().font.weight(), QFont::Normal) << "weights are case-sensitive";
    EXPECT_EQ(subline->textStyle().font.letterSpacing(), 0.0);
    EXPECT_EQ(cta->textStyle().color, QColor(Qt::white)) << "eight digits give white";
    EXPECT_EQ(cta->textStyle().font.weight(), QFont::DemiBold);
    EXPECT_TRUE(cta->singleLine());
    // Two layers in the stack: 18 × 0.94, the headline's 32 letters fit its width on two lines.
    EXPECT_EQ(headline->textStyle().font.pixelSize(), 17);
    EXPECT_EQ(subline->textStyle().font.pixelSize(), 11);
    EXPECT_EQ(headline->textStyle().lineHeight, 1.15);
}

TEST_F(BannerTextOverlayTest, ShortSecondaryTextStaysOnOneLineLongerOneWrapsByWords) {
    BannerTextStyle style;
    style.font = QFont();
    style.font.setPixelSize(10);
    const QString twenty = QStringLiteral("Двадцать знаков тут!");
    const QString thirty = QStringLiteral("Тридцать знаков в этой строке!");
    ASSERT_EQ(twenty.size(), 20);
    ASSERT_EQ(thirty.size(), 30);
    // The two lengths lie on either side of the limit for secondary text: 20 characters stay on
    // one line and shrink to the width, 30 may wrap and keep their full size.
    AdaptiveBannerText shortText(bannerLayer(QStringLiteral("secondary"), twenty), 60, 1, false);
    EXPECT_TRUE(shortText.singleLine());
    EXPECT_EQ(shortText.lines(), QStringList{twenty});
    EXPECT_LT(shortText.scale(), 1.0) << "scaled down to 60 px, never wrapped";

    AdaptiveBannerText longText(bannerLayer(QStringLiteral("secondary"), thirty), 90, 1, false);
    EXPECT_FALSE(longText.singleLine());
    EXPECT_GT(longText.lines().size(), 1);
    // Joining the lines with single spaces gives back the input, so no word was lost or split.
    EXPECT_EQ(longText.lines().join(QLatin1Char(' ')), thirty);
    EXPECT_EQ(longText.scale(), 1.0);

    // The spaces around the word are dropped before wrapping; otherwise the line would not equal
    // the bare word.
    BannerWordWrapText oneWord(QStringLiteral("  Сверхдлинноеслово  "), 30, style, true, false);
    EXPECT_EQ(oneWord.lines(), QStringList{QStringLiteral("Сверхдлинноеслово")});
    EXPECT_LT(oneWord.scale(), 1.0) << "a single word is scaled, never broken";
    // Only spaces leave no words, so there are no lines and the widget asks for no space. A width
    // of 0 below gives no lines either, although there is text.
    BannerWordWrapText blank(QStringLiteral("   "), 100, style, false, false);
    EXPECT_TRUE(blank.lines().isEmpty());
    EXPECT_EQ(blank.sizeHint(), QSize(0, 0));
    BannerWordWrapText noRoom(QStringLiteral("Текст"), 0, style, false, true);
    EXPECT_TRUE(noRoom.lines().isEmpty());
}

TEST(BannerWordWrapLines, WordsFlowAndAreNeverBroken) {
    struct Case {
        const char *name;
        QList<qreal> widths;
        qreal maxWidth;
        QList<QList<int>> lines;
    };
    // The gap passed below is 2, so three words of 10 need 10 + 2 + 10 + 2 + 10 = 34. They just
    // fit into 34; at 33 the third one moves to the next line. After the wide first word, 5 + 2 +
    // 5 = 12 fit together again.
    const Case cases[] = {
        {"all fit", {10, 10, 10}, 34, {{0, 1, 2}}},
        {"gap counts", {10, 10, 10}, 33, {{0, 1}, {2}}},
        {"wide word alone", {10, 50, 10}, 30, {{0}, {1}, {2}}},
        {"wide first word", {50, 5, 5}, 30, {{0}, {1, 2}}},
        {"no words", {}, 30, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bannerWordWrapLines(c.widths, c.maxWidth, 2), c.lines) << c.name;
}

TEST_F(BannerTextOverlayTest, BlocksEnterOneAfterAnotherWhenActiveAndStayHiddenOtherwise) {
    auto *overlay = showOverlay(kFourBlocks);
    ASSERT_EQ(overlay->blocks().size(), 4);
    EXPECT_EQ(overlay->controller()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(overlay->controller()->duration(), 1200);

    QVariantAnimation *run = overlay->controller();
    // The entrance is already running and may have moved on while events were processed, so it is
    // put back to its first moment before the start values are read.
    run->setCurrentTime(0);
    for (AdaptiveBannerText *text : overlay->texts())
        EXPECT_EQ(text->opacity(), 0.0) << text->role().toStdString();
    BannerAnimatedTextBlock *ctaBlock = overlay->blocks().last();
    EXPECT_TRUE(ctaBlock->fromRight());
    EXPECT_GT(ctaBlock->offsetAt(0).x(), 0.0) << "the call to action comes in from the right";
    EXPECT_NEAR(ctaBlock->offsetAt(0).y(), 0.14 * overlay->cta()->height(), 0.01);
    EXPECT_EQ(overlay->blocks().first()->offsetAt(0).x(), 0.0);

    // The badge starts at once; the call to action at 68 % of the run.
    run->setCurrentTime(int(1200 * 0.68) - 12);
    EXPECT_GT(overlay->badge()->opacity(), 0.99);
    EXPECT_EQ(overlay->cta()->opacity(), 0.0);
    run->setCurrentTime(int(1200 * 0.68) + 60);
    EXPECT_GT(overlay->cta()->opacity(), 0.0);
    EXPECT_LT(overlay->cta()->opacity(), 1.0);

    finishEntrance(overlay);
    for (BannerAnimatedTextBlock *block : overlay->blocks()) {
        EXPECT_EQ(block->child()->opacity(), 1.0);
        EXPECT_EQ(block->offsetAt(1.0), QPointF());
    }

    overlay->setActive(false, 1);
    for (AdaptiveBannerText *text : overlay->texts())
        EXPECT_EQ(text->opacity(), 0.0) << "a slide that is not shown shows no text";
    overlay->setActive(true, 1);
    EXPECT_EQ(run->state(), QAbstractAnimation::Running) << "becoming active replays the entrance";

    // The second overlay is inactive from the start, which is a different path from
    // setActive(false) above: its controller must not have started at all.
    auto *inactive = showOverlay({bannerLayer(QStringLiteral("headline"), QStringLiteral("Весна"))}, false, 1);
    EXPECT_NE(inactive->controller()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(inactive->stack().at(0)->opacity(), 0.0);
    EXPECT_EQ(inactive->controller()->duration(), 700);
}

TEST_F(BannerTextOverlayTest, WithAnimationsTurnedOffTheTextsShowAtOnce) {
    // The cast is unchecked and relies on the fake being the installed instance. The switch is set
    // before the overlay is built, so the overlay meets it from its first frame.
    auto &appearance = static_cast<FakeSystemAppearance &>(SystemAppearance::instance());
    appearance.setAnimationsDisabled(true);
    auto *overlay = showOverlay(kFourBlocks);
    EXPECT_TRUE(overlay->withoutBlocks());
    EXPECT_TRUE(overlay->blocks().isEmpty());
    EXPECT_NE(overlay->controller()->state(), QAbstractAnimation::Running);
    for (AdaptiveBannerText *text : overlay->texts())
        EXPECT_EQ(text->opacity(), 1.0) << text->role().toStdString();
    EXPECT_EQ(box(overlay->badge()).topLeft(), QPoint(10, int(std::lround(kSlideHeight * 0.06))));
}
