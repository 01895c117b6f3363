/*
 * Checks the banner carousel: which slides it shows, how high it is, when it turns by itself, and
 * how it answers drags, taps and keys. Two kinds of time are at work. The fixture's clock decides
 * when an automatic turn is due, while the movement of the pages is a QVariantAnimation that the
 * tests end by hand. A typical test therefore advances the clock until a turn starts, calls
 * finishMovement() to bring the pages to rest, and counts the next interval from there.
 */
#include "app/catalog/widgets/catalog_banner_test_support.h"

#include "catalog/widgets/banner_text_overlay.h"
#include "catalog/widgets/catalog_banner_carousel.h"
#include "catalog/widgets/catalog_banner_slide_view.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

// The interval as a plain number, in the unit that clock->advance() takes. Tests step to kInterval
// − 1 and then by 1 to pin the exact moment of a turn.
constexpr qint64 kInterval = CatalogBannerCarousel::kAutoAdvanceInterval.count();

class BannerCarouselTest : public BannerWidgetsTest {
protected:
    // The host's layout gives the carousel its width, and the page height follows from that, so
    // sizes mean something only after host.show().
    CatalogBannerCarousel *show(QList<CatalogBannerSlide> slides) {
        auto *carousel = host.add(new CatalogBannerCarousel(std::move(slides)));
        host.show();
        return carousel;
    }
    QList<CatalogBannerSlide> slides(int count) const {
        QList<CatalogBannerSlide> out;
        for (int i = 0; i < count; ++i)
            out << slide(QStringLiteral("s%1").arg(i));
        return out;
    }
    // Lets the running page movement (a turn or a settle) reach its end at once.
    static void finishMovement(CatalogBannerCarousel *carousel) {
        // Call this only while a movement runs. A failing ASSERT in a helper returns from the
        // helper alone, so the calling test would go on with the pages unmoved.
        QVariantAnimation *movement = carousel->pageView()->animation();
        ASSERT_NE(movement, nullptr);
        // This ends the animation but leaves the fixture's clock where it is: for the carousel,
        // the pages come to rest at the clock's present time.
        movement->setCurrentTime(movement->duration());
    }
    // What each slide was told: "1@1" is active, "0@1" inactive, with the carousel's page.
    static QStringList activity(CatalogBannerCarousel *carousel) {
        QStringList out;
        for (CatalogBannerSlideView *view : carousel->slideViews())
            out << QStringLiteral("%1@%2").arg(view->isActive() ? 1 : 0).arg(view->activeIndex());
        return out;
    }
    // A press on the current slide, a sideways move in steps, and (unless held) the release.
    static void drag(CatalogBannerCarousel *carousel, int dx, bool release = true) {
        // The index counts the views that exist now, so it equals the page number only while the
        // views start at page 0 without a gap, as in the small sets used here. The slide is picked
        // before the press, because currentIndex() can change during the drag while the release
        // still belongs to the slide that was pressed.
        QWidget *slide = carousel->slideViews().at(carousel->currentIndex());
        const QPoint from(slide->width() / 2, slide->height() / 2);
        QTest::mousePress(slide, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(slide, from + QPoint(dx * step / 4, 0));
        if (release)
            QTest::mouseRelease(slide, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
};

} // namespace

TEST_F(BannerCarouselTest, ShowsOnlySlidesWithImagesAtTheFirstSlidesHeight) {
    host.layout->setContentsMargins(16, 0, 16, 0); // the feed's insets
    // Four slides, two of them without an image: one has an empty address, the other has none at
    // all. Both are left out.
    QList<CatalogBannerSlide> input{slide(QStringLiteral("a"), 2.5), bannerSlide(QStringLiteral("no-image"), QString()),
                                    bannerSlide(QStringLiteral("null-image"), std::nullopt), slide(QStringLiteral("b"), 1.0)};
    auto *carousel = show(input);

    ASSERT_EQ(carousel->shownSlides().size(), 2);
    EXPECT_EQ(carousel->shownSlides().at(1).id, QStringLiteral("b"));
    EXPECT_EQ(carousel->pageView()->pageCount(), 2);
    EXPECT_TRUE(carousel->dots()->isVisible());
    EXPECT_EQ(carousel->dots()->count(), 2);
    // Its width (392 − 32) / 2.5, for the square second slide too.
    EXPECT_EQ(carousel->pageView()->height(), 144);
    for (CatalogBannerSlideView *view : carousel->slideViews()) {
        EXPECT_EQ(view->height(), 144);
        EXPECT_EQ(view->width(), carousel->pageView()->width() - 4); // 2 px on each side
    }
    // The pages take 144. The dots and the gap to them add 8 + 8, and 12 remain in any case, as
    // the carousel with a single slide shows further down: 144 + 12.
    EXPECT_EQ(carousel->height(), 144 + 8 + 8 + 12);
    EXPECT_EQ(carousel->heightForWidth(carousel->width()), carousel->height()) << "what a list measures";
    EXPECT_EQ(activity(carousel), (QStringList{"1@0", "0@0"}));

    // A first slide without a usable ratio falls back to 2.5; a wider window makes higher pages.
    auto *odd = host.add(new CatalogBannerCarousel({slide(QStringLiteral("c"), 0), slide(QStringLiteral("d"), 4)}));
    // 432 − 32 = 400, and 400 / 2.5 = 160 for both carousels. The ratio of 4 on the second slide
    // has no say; it would give 100.
    host.window.resize(432, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(odd->pageView()->height(), 160);
    EXPECT_EQ(carousel->pageView()->height(), 160);
}

// Beside a rail or in a wide window the carousel's own width counts, not the window's; from
// kMaxPageHeight on the pages keep their ratio, centred, and the feed's first cards stay in view.
TEST_F(BannerCarouselTest, HeightFollowsItsOwnWidthUpToAMaximum) {
    auto *carousel = show({slide(QStringLiteral("a"), 2.5), slide(QStringLiteral("b"))});
    host.layout->setContentsMargins(200, 0, 16, 0); // a rail of 184 beside the feed
    // 600 − 200 − 16 leaves 384 for the carousel, and 384 / 2.5 = 153.6 is rounded to 154.
    host.window.resize(600, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(carousel->width(), 384);
    EXPECT_EQ(carousel->pageView()->height(), 154); // 384 / 2.5
    EXPECT_EQ(carousel->heightForWidth(384), carousel->height());

    // Now 1100 − 216 = 884 is available, and 884 / 2.5 would make pages about 354 high. The cap
    // applies, and the page view becomes narrower than the carousel instead of distorting the
    // slides.
    host.window.resize(1100, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(carousel->pageView()->height(), CatalogBannerCarousel::kMaxPageHeight);
    EXPECT_EQ(carousel->heightForWidth(884), carousel->height());
    const QRect pages = carousel->pageView()->geometry();
    EXPECT_EQ(pages.width(), 600 + 4) << "the slides keep their ratio at the cap";
    // Whole-pixel centres of an even and an odd width can differ by one, hence the tolerance.
    EXPECT_LE(std::abs(pages.center().x() - carousel->rect().center().x()), 1);
    for (CatalogBannerSlideView *view : carousel->slideViews())
        EXPECT_EQ(view->size(), QSize(600, CatalogBannerCarousel::kMaxPageHeight));
}

TEST_F(BannerCarouselTest, OneSlideHasNoDotsAndNeverTurnsAndNoSlideTakesNoSpace) {
    host.layout->setContentsMargins(16, 0, 16, 0); // the feed's insets
    // Two slides are given but only one has an image; what counts for dots and turns is the number
    // shown, not the number passed in.
    auto *single = show({slide(QStringLiteral("only")), bannerSlide(QStringLiteral("x"), QString())});
    auto *empty = host.add(new CatalogBannerCarousel({bannerSlide(QStringLiteral("y"), QString())}));
    auto *unset = host.add(new CatalogBannerCarousel);
    QCoreApplication::processEvents();

    EXPECT_FALSE(single->dots()->isVisible());
    EXPECT_EQ(single->height(), 144 + 12);
    EXPECT_FALSE(single->isAutoAdvanceScheduled());
    // Four intervals go by, so a turn that was merely late would show up as well.
    clock->advance(4 * kInterval);
    EXPECT_EQ(single->pageView()->animation(), nullptr);
    EXPECT_EQ(single->currentIndex(), 0);

    EXPECT_EQ(empty->height(), 0);
    EXPECT_TRUE(empty->shownSlides().isEmpty());
    EXPECT_FALSE(empty->isAutoAdvanceScheduled());
    EXPECT_EQ(unset->height(), 0);
    EXPECT_EQ(unset->heightForWidth(300), 0);
}

TEST_F(BannerCarouselTest, TurnsEveryIntervalAfterThePagesCameToRestAndWrapsToTheFirst) {
    auto *carousel = show(slides(3));
    ASSERT_TRUE(carousel->isAutoAdvanceScheduled());

    // One unit before the interval is over nothing may move; the next unit starts the turn.
    clock->advance(kInterval - 1);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr);
    clock->advance(1);
    QVariantAnimation *turn = carousel->pageView()->animation();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->duration(), CatalogBannerCarousel::kTurnMs);
    // The animated value is the offset of the pages in pixels, so page 1 lies at one page width.
    EXPECT_EQ(turn->endValue().toReal(), carousel->pageView()->width());

    // The turn takes 300 ms of the clock; the page changes half-way, the pages rest at 5300.
    clock->advance(200);
    // Three quarters of the time is past the half-way point of the movement, so the page, the dots
    // and the slides have changed although the pages are still moving.
    turn->setCurrentTime(turn->duration() * 3 / 4);
    EXPECT_EQ(carousel->currentIndex(), 1);
    EXPECT_EQ(carousel->dots()->current(), 1);
    EXPECT_EQ(activity(carousel), (QStringList{"0@1", "1@1", "0@1"}));
    // The clock is brought to 300 ms after the start before the animation is ended, because the
    // moment of rest is taken when it ends. In the other order the rest would count from 200 ms.
    clock->advance(100);
    finishMovement(carousel);
    EXPECT_FALSE(carousel->isUserDragging());

    clock->advance(kInterval - 1);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr) << "a full interval counts from the rest";
    clock->advance(1);
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 2);

    clock->advance(kInterval);
    QVariantAnimation *back = carousel->pageView()->animation();
    ASSERT_NE(back, nullptr);
    // The offset runs back over the pages in between, from two widths to 0, and does not go on to
    // a copy of the first page.
    EXPECT_EQ(back->endValue().toReal(), 0.0) << "from the last page back to the first";
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_EQ(carousel->pageView()->offset(), 0.0);
    EXPECT_EQ(carousel->dots()->current(), 0);
}

TEST_F(BannerCarouselTest, ADragPausesTheTurnsUntilThePagesRest) {
    auto *carousel = show(slides(3));
    const int width = carousel->pageView()->width();
    // A turn is due in 100 ms. If the drag did not hold it back, it would come during the long
    // wait below.
    clock->advance(kInterval - 100);

    // Three fifths of a page to the left is past the half, so the next page counts as current
    // while the button is still down.
    drag(carousel, -(width * 3 / 5), false);
    EXPECT_TRUE(carousel->isUserDragging());
    EXPECT_EQ(carousel->currentIndex(), 1) << "the next page covers more than half of the view";
    clock->advance(3 * kInterval);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr) << "no automatic turn during the drag";
    EXPECT_EQ(carousel->currentIndex(), 1);

    // The press went to slide 0, so the release must go there too; currentIndex() is already 1.
    // The position is the one of the last move.
    QWidget *slide = carousel->slideViews().at(0);
    QTest::mouseRelease(slide, Qt::LeftButton, {}, QPoint(slide->width() / 2 - width * 3 / 5, slide->height() / 2));
    EXPECT_TRUE(carousel->isUserDragging()) << "still moving to its page";
    finishMovement(carousel);
    EXPECT_FALSE(carousel->isUserDragging());
    EXPECT_EQ(carousel->pageView()->offset(), width);
    EXPECT_TRUE(handler->uris.isEmpty()) << "a drag is no tap";

    clock->advance(kInterval - 1);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr);
    clock->advance(1);
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 2);

    // A short drag springs back to its page and counts as a rest all the same.
    clock->advance(kInterval / 2);
    drag(carousel, width / 5);
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 2);
    clock->advance(kInterval - 1);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr);
    clock->advance(1);
    EXPECT_NE(carousel->pageView()->animation(), nullptr);
}

TEST_F(BannerCarouselTest, AnotherNumberOfSlidesGoesBackToTheFirstPage) {
    auto *carousel = show(slides(3));
    carousel->pageView()->jumpToPage(2);
    ASSERT_EQ(carousel->currentIndex(), 2);

    // Same number, other slides: the page and the running interval stay.
    clock->advance(3000);
    QList<CatalogBannerSlide> renamed = slides(3);
    renamed[2].id = QStringLiteral("renamed");
    carousel->setSlides(renamed);
    EXPECT_EQ(carousel->currentIndex(), 2);
    EXPECT_EQ(carousel->slideViews().at(2)->slide().id, QStringLiteral("renamed"));
    // 3000 before setSlides() and the remainder after it make exactly one interval, so the turn
    // comes now only if the new slides left the timer alone.
    clock->advance(kInterval - 3000);
    EXPECT_NE(carousel->pageView()->animation(), nullptr) << "the timer was not restarted";
    finishMovement(carousel);
    ASSERT_EQ(carousel->currentIndex(), 0);
    carousel->pageView()->jumpToPage(2);

    // Three shown slides become two while the third page is shown.
    QList<CatalogBannerSlide> fewer = slides(3);
    // Without an image the middle slide drops out, so two slides are shown and page 2 no longer
    // exists.
    fewer[1].imageUrl = QString();
    // The interval is 1000 old when the number changes. Had the timer kept running, the turn would
    // come 1000 too early and the check for kInterval − 1 below would fail.
    clock->advance(1000);
    carousel->setSlides(fewer);
    QCoreApplication::processEvents();
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_EQ(carousel->pageView()->offset(), 0.0);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr) << "a jump, not an animation";
    EXPECT_EQ(carousel->dots()->count(), 2);
    EXPECT_EQ(carousel->dots()->current(), 0);
    EXPECT_EQ(activity(carousel), (QStringList{"1@0", "0@0"}));
    clock->advance(kInterval - 1);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr) << "rescheduled from the change";
    clock->advance(1);
    EXPECT_NE(carousel->pageView()->animation(), nullptr);
    finishMovement(carousel);

    // Down to one: no dots, no timer; none: no space.
    carousel->setSlides({slide(QStringLiteral("last"))});
    EXPECT_FALSE(carousel->dots()->isVisible());
    EXPECT_FALSE(carousel->isAutoAdvanceScheduled());
    carousel->setSlides({});
    EXPECT_EQ(carousel->height(), 0);
}

TEST_F(BannerCarouselTest, ClosingStopsTheTimer) {
    auto *carousel = show(slides(2));
    ASSERT_TRUE(carousel->isAutoAdvanceScheduled());
    // The clock belongs to the fixture and outlives the carousel, so it can still deliver ticks
    // after this line.
    delete carousel;
    clock->advance(3 * kInterval); // a tick of the closed carousel would touch freed memory
    SUCCEED();
}

TEST_F(BannerCarouselTest, DotsShowTheCurrentPageInAccentAndTheOthersMuted) {
    auto *carousel = show(slides(3));
    CatalogBannerDots *dots = carousel->dots();
    EXPECT_EQ(dots->height(), 8);
    // A dot has 3 px on each side: the current one is 8 wide and takes 14, the others are 6 wide
    // and take 12. 14 + 12 + 12 = 38.
    EXPECT_EQ(dots->width(), 3 * 12 + 2);
    EXPECT_EQ(dots->activeness(0), 1.0);
    EXPECT_EQ(dots->activeness(1), 0.0);
    const QImage image = dots->grab().toImage();
    // The first dot (8 wide) is centred at x = 3 + 4, the second (6 wide) at 14 + 3 + 3.
    EXPECT_EQ(image.pixelColor(7, 4).rgb(), host.palette().accent.rgb());
    // The others: the tertiary text colour at 35 % over what lies behind.
    const QColor behind = image.pixelColor(0, 0);
    const QColor muted = image.pixelColor(20, 4);
    const QColor tertiary = host.palette().textTertiary;
    // Blending by hand: a background of 200 and a text colour of 100 give 200 − 100 × 0.35 = 165.
    // The 3 allows for rounding in the painting.
    EXPECT_NEAR(muted.red(), behind.red() + (tertiary.red() - behind.red()) * 0.35, 3);
    EXPECT_NEAR(muted.green(), behind.green() + (tertiary.green() - behind.green()) * 0.35, 3);
    EXPECT_NEAR(muted.blue(), behind.blue() + (tertiary.blue() - behind.blue()) * 0.35, 3);

    // The pages jump without an animation, but the dots still animate from the old page to the new
    // one.
    carousel->pageView()->jumpToPage(1);
    ASSERT_NE(dots->animation(), nullptr);
    EXPECT_EQ(dots->animation()->duration(), CatalogBannerDots::kDurationMs);
    dots->animation()->setCurrentTime(CatalogBannerDots::kDurationMs / 2);
    EXPECT_GT(dots->activeness(1), 0.5) << "ease-out: more than half-way at half the time";
    EXPECT_LT(dots->activeness(1), 1.0);
    dots->animation()->setCurrentTime(CatalogBannerDots::kDurationMs);
    EXPECT_EQ(dots->activeness(1), 1.0);
    EXPECT_EQ(dots->activeness(0), 0.0);
}

TEST_F(BannerCarouselTest, ATapOnTheShownPageOpensItsLinkAndAPageChangeReplaysItsText) {
    QList<CatalogBannerSlide> input = slides(2);
    for (CatalogBannerSlide &s : input) {
        // The fields set here give each slide a text overlay and a link of its own, so the address
        // that is opened tells which slide was tapped.
        s.layoutMode = QStringLiteral("image_with_text");
        s.textLayers = {bannerLayer(QStringLiteral("headline"), QStringLiteral("Скидка ") + s.id)};
        s.deepLink = QStringLiteral("/l/v2/catalog/provider/") + s.id;
    }
    auto *carousel = show(input);
    CatalogBannerSlideView *first = carousel->slideViews().at(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() / 2));
    ASSERT_EQ(handler->uris.size(), 1);
    EXPECT_TRUE(handler->uris.at(0).toString().endsWith(QStringLiteral("/l/v2/catalog/provider/s0")));

    // A QPointer becomes null when its object is destroyed. An overlay that was kept and only
    // restarted would leave it set.
    QPointer<BannerTextOverlay> before = carousel->slideViews().at(1)->overlay();
    EXPECT_EQ(carousel->slideViews().at(1)->overlayKey(), QStringLiteral("s1-false-0"));
    carousel->pageView()->jumpToPage(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(before.isNull()) << "a fresh overlay for the new page";
    // The key consists of the slide's id, whether it is active, and the active page. The slide
    // that was left changes its key too, from s0-true-0 to s0-false-1.
    EXPECT_EQ(carousel->slideViews().at(1)->overlayKey(), QStringLiteral("s1-true-1"));
    EXPECT_EQ(carousel->slideViews().at(0)->overlayKey(), QStringLiteral("s0-false-1"));
}

namespace {

// Which pages have a slide view now, by the ids of their slides.
QStringList builtIds(CatalogBannerCarousel *carousel) {
    QStringList ids;
    for (CatalogBannerSlideView *view : carousel->slideViews())
        ids << view->slide().id;
    return ids;
}

} // namespace

TEST_F(BannerCarouselTest, ALargeSetHasViewsOnlyForThePagesInViewAndNearIt) {
    // The lists of ids below are written out for two pages on each side. With another value the
    // test stops compiling here instead of failing on every list.
    static_assert(CatalogBannerCarousel::kPagesAround == 2);
    auto *carousel = show(slides(40));
    CatalogBannerPageView *pages = carousel->pageView();
    const int width = pages->width();
    EXPECT_EQ(pages->pageCount(), 40);
    EXPECT_EQ(carousel->dots()->count(), 40) << "the dots count every slide";
    // At the first page the window reaches forward only; the last pages are not built although the
    // turns go round.
    EXPECT_EQ(builtIds(carousel), (QStringList{"s0", "s1", "s2"}));

    pages->jumpToPage(20);
    EXPECT_EQ(builtIds(carousel), (QStringList{"s18", "s19", "s20", "s21", "s22"}));
    EXPECT_EQ(activity(carousel).count(QStringLiteral("1@20")), 1);
    EXPECT_EQ(carousel->slideViewAt(20)->overlayKey(), QStringLiteral("s20-true-20"));
    // Both lookups take the page number, not the position among the built views, and give null for
    // a page that has no view.
    EXPECT_EQ(pages->pageAt(20), carousel->slideViewAt(20));
    EXPECT_EQ(pages->pageAt(0), nullptr);

    // Near the last page the first one is ready too: the next turn goes there.
    pages->jumpToPage(39);
    EXPECT_EQ(builtIds(carousel), (QStringList{"s0", "s37", "s38", "s39"}));

    // A drag far across the pages: each page gets its view as it comes into view, and those
    // left behind stay until the pages rest.
    pages->jumpToPage(0);
    pages->beginDrag();
    // Three and a half pages to the left, so pages 3 and 4 share the view. Page 5 is not built
    // yet: during a drag only what comes into view is added.
    pages->dragBy(-(width * 7 / 2));
    EXPECT_EQ(builtIds(carousel), (QStringList{"s0", "s1", "s2", "s3", "s4"}));
    ASSERT_NE(carousel->slideViewAt(3), nullptr);
    // Page 3 begins at 3 widths and the offset is 3.5, so its left edge is half a page outside the
    // view, plus the slide's side padding.
    EXPECT_EQ(carousel->slideViewAt(3)->geometry().left(), width * 3 - width * 7 / 2 + CatalogBannerCarousel::kSidePadding);
    pages->endDrag();
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 4);
    // At rest the window is drawn again around page 4: 0 and 1 are dropped, 5 and 6 are added.
    EXPECT_EQ(builtIds(carousel), (QStringList{"s2", "s3", "s4", "s5", "s6"}));

    // The turn from the last page back to the first shows the pages it passes.
    pages->jumpToPage(39);
    clock->advance(kInterval);
    QVariantAnimation *back = pages->animation();
    ASSERT_NE(back, nullptr);
    back->setCurrentTime(back->duration() / 2);
    const auto [first, last] = pages->visibleSpan();
    // Makes sure that the halfway point really lies between the two ends; at either end the views
    // would exist anyway and the checks below would prove nothing.
    ASSERT_LT(first, 39);
    ASSERT_GT(first, 0);
    EXPECT_NE(carousel->slideViewAt(first), nullptr);
    EXPECT_NE(carousel->slideViewAt(last), nullptr);
    finishMovement(carousel);
    EXPECT_EQ(builtIds(carousel), (QStringList{"s0", "s1", "s2"}));

    // The same number of other slides: the views there show them.
    const auto named = [this](const char *prefix, int count) {
        QList<CatalogBannerSlide> out;
        for (int i = 0; i < count; ++i)
            out << slide(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
        return out;
    };
    carousel->setSlides(named("m", 40));
    EXPECT_EQ(builtIds(carousel), (QStringList{"m0", "m1", "m2"}));
    // Another number: from the first page again.
    pages->jumpToPage(10);
    // From 40 slides to 7 while page 10 is shown, a page that the new set doesn't have.
    carousel->setSlides(named("n", 7));
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_EQ(builtIds(carousel), (QStringList{"n0", "n1", "n2"}));
    EXPECT_EQ(pages->pageCount(), 7);
    // Objects given to deleteLater() stay children until their DeferredDelete event is delivered,
    // which is done by hand here. Without it the views already dropped could still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pages->findChildren<CatalogBannerSlideView *>(Qt::FindDirectChildrenOnly).size(), 3)
        << "the views of pages out of the window are gone";
}

// The keyboard: Tab stops at the shown slide only (read as a link by its texts), Enter opens it,
// Left and Right turn the pages with the focus going along, and no turn comes while it reads one.
TEST_F(BannerCarouselTest, TheKeyboardReachesTheShownSlideTurnsThePagesAndHoldsTheTurns) {
    QList<CatalogBannerSlide> input = slides(3);
    for (CatalogBannerSlide &s : input) {
        s.layoutMode = QStringLiteral("image_with_text");
        s.textLayers = {bannerLayer(QStringLiteral("headline"), QStringLiteral("Скидка ") + s.id),
                        bannerLayer(QStringLiteral("cta"), QStringLiteral("Смотреть"))};
        s.deepLink = QStringLiteral("/l/v2/catalog/provider/") + s.id;
    }
    auto *carousel = show(input);
    host.window.activateWindow();
    // Qt gives keyboard focus only within the active window. Setting it directly avoids waiting
    // for the window system, without which focusWidget() could be null below.
    QApplication::setActiveWindow(&host.window);
    CatalogBannerSlideView *first = carousel->slideViewAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(carousel->slideViewAt(1)->focusPolicy(), Qt::NoFocus) << "a page not on show is no stop";
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(first);
    ASSERT_NE(read, nullptr);
    // The spoken name joins the slide's texts with a comma, the headline before the call to
    // action.
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Скидка s0, Смотреть"));
    EXPECT_EQ(read->role(), QAccessible::Link);

    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_EQ(handler->uris.size(), 1);
    EXPECT_TRUE(handler->uris.at(0).toString().endsWith(QStringLiteral("/l/v2/catalog/provider/s0")));

    QTest::keyClick(first, Qt::Key_Right);
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), carousel->slideViewAt(1));
    // The key goes to whichever view has the focus now, so the steps also fail if the focus stays
    // behind on a page that was left.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    finishMovement(carousel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    finishMovement(carousel);
    EXPECT_EQ(carousel->currentIndex(), 2) << "Left from the first page goes round to the last";
    EXPECT_EQ(QApplication::focusWidget(), carousel->slideViewAt(2));

    // Two full intervals, so the turn is held back and not just put off by one.
    clock->advance(2 * kInterval);
    EXPECT_EQ(carousel->pageView()->animation(), nullptr) << "no turn under the focus";
    EXPECT_EQ(carousel->currentIndex(), 2);
    // The current page is the last one and the focus now leaves the carousel. One interval later a
    // turn must have started, so the hold ends with the focus and needs no drag or key to lift it.
    QApplication::focusWidget()->clearFocus();
    clock->advance(kInterval);
    ASSERT_NE(carousel->pageView()->animation(), nullptr) << "the turns go on once the focus has left";
}
