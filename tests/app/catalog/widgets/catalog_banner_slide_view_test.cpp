/*
 * Checks which address a tap on a banner slide opens, and what the slide paints, gives to a screen
 * reader and measures. The first test resolves targets through `CatalogBannerTapTarget::of` with
 * no widget. The others show real views in the fixture's themed window, click them, and read the
 * outcome from the deep-link handler and the URL launcher, which only record. Both records keep
 * growing within a test, so a size check counts every tap so far. Layout and image loading have to
 * settle before geometry or pixels are read.
 */
#include "app/catalog/widgets/catalog_banner_test_support.h"
#include "fakes/recording_url_launcher.h"

#include "catalog/widgets/banner_text_overlay.h"
#include "catalog/widgets/catalog_banner_carousel.h"
#include "catalog/widgets/catalog_banner_slide_view.h"
#include "navigation/deep_link_urls.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/images/network_image.h"

#include <QtTest/QTest>

namespace {

using TapKind = CatalogBannerTapTarget::Kind;

// Folds the kind and the address into one string, so a table row states both in a single expected
// value and a mismatch prints readably.
QString describeTap(const CatalogBannerTapTarget &target) {
    switch (target.kind) {
    case TapKind::DeepLink:
        return QStringLiteral("deep ") + target.url.toString();
    case TapKind::External:
        return QStringLiteral("external ") + target.url.toString();
    case TapKind::None:
        break;
    }
    return QStringLiteral("none");
}

class BannerSlideViewTest : public BannerWidgetsTest {
protected:
    // Sizes the view from its own ratio, so width 350 at ratio 2.5 gives a height of 140. The
    // pixel checks at (175, 70) rely on this: that point is the exact centre. Events are processed
    // before returning, so callers can read geometry at once.
    CatalogBannerSlideView *showSlide(CatalogBannerSlide s, int width = 350) {
        auto *view = new CatalogBannerSlideView(std::move(s));
        host.add(view);
        host.show();
        view->setFixedSize(width, int(width / view->aspectRatio()));
        QCoreApplication::processEvents();
        return view;
    }
    static void tap(QWidget *view) {
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() / 2));
    }
};

} // namespace

TEST(CatalogBannerTapTarget, DeepLinkFirstThenWebAddressesOnly) {
    // Asked for instead of written out, so the expected addresses follow whatever origin the app
    // resolves paths against.
    const QString origin = DeepLinkUrls::webOrigin();
    struct Case {
        const char *name;
        std::optional<QString> deepLink;
        std::optional<QString> externalUrl;
        QString expected;
        // Text the log must hold when an address is refused. Null skips the log checks, as for a
        // blank address, which yields no target but isn't expected to be logged.
        const char *logged = nullptr;
    };
    const Case cases[] = {
        {"path after the web origin", QStringLiteral(" /l/v2/catalog/provider/p1 "), std::nullopt,
         QStringLiteral("deep ") + origin + QStringLiteral("/l/v2/catalog/provider/p1")},
        {"full web link unchanged", QStringLiteral("https://example.org/l/v2/catalog/"), std::nullopt,
         QStringLiteral("deep https://example.org/l/v2/catalog/")},
        {"app-scheme link unchanged", QStringLiteral("thepelora://catalog/provider/p1?campaign=spring"), std::nullopt,
         QStringLiteral("deep thepelora://catalog/provider/p1?campaign=spring")},
        {"deep link wins over the web page", QStringLiteral("/l/v2/catalog/"), QStringLiteral("https://example.org/promo"),
         QStringLiteral("deep ") + origin + QStringLiteral("/l/v2/catalog/")},
        {"unparsable deep link gives way", QStringLiteral("http://[bad"), QStringLiteral("https://example.org/promo"),
         QStringLiteral("external https://example.org/promo")},
        {"blank deep link gives way", QStringLiteral("   "), QStringLiteral(" http://example.org/a "),
         QStringLiteral("external http://example.org/a")},
        {"mail link ignored", std::nullopt, QStringLiteral("mailto:team@example.org"), QStringLiteral("none"), "scheme: mailto"},
        {"messenger link ignored", std::nullopt, QStringLiteral("tg://resolve?domain=pelora"), QStringLiteral("none"), "scheme: tg"},
        {"script ignored", std::nullopt, QStringLiteral("javascript:alert(1)"), QStringLiteral("none"), "scheme: javascript"},
        {"web link without host ignored", std::nullopt, QStringLiteral("https:///nowhere"), QStringLiteral("none"), "scheme: https"},
        {"blank external", std::nullopt, QStringLiteral("  "), QStringLiteral("none")},
        {"nothing", std::nullopt, std::nullopt, QStringLiteral("none")},
    };
    for (const Case &c : cases) {
        CatalogBannerSlide slide = bannerSlide(QStringLiteral("promo"), QStringLiteral("https://example.org/p.png"));
        slide.deepLink = c.deepLink;
        slide.externalUrl = c.externalUrl;
        // Created anew for each row and before the target is resolved, so a line logged for an
        // earlier row can't satisfy this one.
        LogCapture log;
        EXPECT_EQ(describeTap(CatalogBannerTapTarget::of(slide)), c.expected) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.name;
            EXPECT_FALSE(log.contains(QStringLiteral("team@example.org"))) << "the address stays out of the log";
        }
    }
}

TEST_F(BannerSlideViewTest, ATapOpensTheDeepLinkOrTheWebPageOrNothing) {
    RecordingUrlLauncher &launcher = RecordingUrlLauncher::installed();
    CatalogBannerSlide linked = slide(QStringLiteral("linked"));
    linked.deepLink = QStringLiteral("thepelora://catalog/provider/p1");
    linked.externalUrl = QStringLiteral("https://example.org/promo");
    tap(showSlide(linked));
    // Asserted, not merely expected, because the next line reads element 0.
    ASSERT_EQ(handler->uris.size(), 1);
    EXPECT_EQ(handler->uris.at(0), QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    // The slide carries both addresses, so an empty launcher shows that the deep link replaces the
    // web page instead of opening beside it.
    EXPECT_TRUE(launcher.urls().isEmpty());

    CatalogBannerSlide web = slide(QStringLiteral("web"));
    web.externalUrl = QStringLiteral("https://example.org/promo");
    tap(showSlide(web));
    EXPECT_EQ(launcher.urls(), QList<QUrl>{QUrl(QStringLiteral("https://example.org/promo"))});

    CatalogBannerSlide other = slide(QStringLiteral("other"));
    other.externalUrl = QStringLiteral("mailto:team@example.org");
    tap(showSlide(other));
    CatalogBannerSlide none = slide(QStringLiteral("none"));
    tap(showSlide(none));
    // Both counts still stand at one from the first two taps: neither the mail address nor the
    // slide without links added anything.
    EXPECT_EQ(launcher.urls().size(), 1);
    EXPECT_EQ(handler->uris.size(), 1);
}

// What shows is also what a screen reader reads: the texts over the image, else the slide's title.
TEST_F(BannerSlideViewTest, GradientAndTextOnlyForImageWithTextSlidesThatHaveText) {
    struct Case {
        const char *name;
        QString layoutMode;
        bool withLayers;
        std::optional<QString> title;
        bool showsText;
        QString read;
    };
    const QString title = QStringLiteral("Весенняя распродажа");
    // The rows also fix the order of fallbacks for the read text. A blank title gives way to the
    // layer's text even though "image_only" doesn't draw it, and with neither title nor layers the
    // generic "Баннер" is read. An unknown layout behaves like "image_only".
    const Case cases[] = {
        {"image with text", QStringLiteral("image_with_text"), true, title, true, QStringLiteral("Весна")},
        {"image with text, no layers", QStringLiteral("image_with_text"), false, title, false, title},
        {"image only with layers", QStringLiteral("image_only"), true, title, false, title},
        {"image only, blank title", QStringLiteral("image_only"), true, QStringLiteral("  "), false, QStringLiteral("Весна")},
        {"image only, nothing to read", QStringLiteral("image_only"), false, std::nullopt, false, QStringLiteral("Баннер")},
        {"unknown layout", QStringLiteral("carousel_v2"), true, title, false, title},
    };
    for (const Case &c : cases) {
        CatalogBannerSlide s = slide(QStringLiteral("s"));
        s.layoutMode = c.layoutMode;
        s.name = c.title;
        if (c.withLayers)
            s.textLayers = {bannerLayer(QStringLiteral("headline"), QStringLiteral("Весна"))};
        auto *view = showSlide(s);
        EXPECT_EQ(view->showsText(), c.showsText) << c.name;
        EXPECT_EQ(view->accessibleText(), c.read) << c.name;
        // The gradient is looked up by object name and must be absent, not just hidden, when no
        // text is shown.
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("catalogBannerGradient")) != nullptr, c.showsText) << c.name;
        EXPECT_EQ(view->overlay() != nullptr, c.showsText) << c.name;
        // `overlay()` is null for slides without text, so its geometry can be read only here.
        if (c.showsText) {
            EXPECT_EQ(view->overlay()->geometry(), view->rect());
            EXPECT_EQ(view->overlayKey(), QStringLiteral("s-true-0"));
        }
        delete view;
    }
}

TEST_F(BannerSlideViewTest, ACardOnTheSurfaceWhenTheImageFailsAndTintedWithoutOne) {
    for (ThemeMode mode : kBothThemes) {
        // The mode is switched before the palette is read and the views are built, so both belong
        // to the same theme.
        host.scope.themeMode().setValue(mode);
        const AppPalette &palette = host.palette();
        auto *failing = showSlide(bannerSlide(QStringLiteral("f"), FakeImages::url(backend, QStringLiteral("corrupt.png"))));
        // Loading is asynchronous. Without reaching Failed, the pixel below could come from a view
        // still waiting for its image.
        ASSERT_TRUE(waitUntil([&] { return failing->image()->state() == NetworkImage::State::Failed; }));
        EXPECT_EQ(pixelOf(failing, QPoint(175, 70)).rgb(), palette.surface.rgb()) << ThemedHost::name(mode);
        // Reuses the view whose image has already failed and changes only the link, so the tap is
        // tried in exactly that state.
        CatalogBannerSlide failingLinked = failing->slide();
        failingLinked.deepLink = QStringLiteral("/l/v2/catalog/");
        failing->setSlide(failingLinked);
        tap(failing);

        auto *loaded = showSlide(slide(QStringLiteral("ok")));
        ASSERT_TRUE(waitUntil([&] { return loaded->image()->state() == NetworkImage::State::Ready; }));
        // The 50 × 20 picture has the card's ratio and one flat colour, so its centre pixel must
        // match the fill colour exactly.
        EXPECT_EQ(pixelOf(loaded, QPoint(175, 70)).rgb(), QColor(0x20, 0x60, 0xA0).rgb()) << "cropped to fill";

        // With no address there is nothing to load, so this view can be sampled without waiting.
        auto *plain = showSlide(bannerSlide(QStringLiteral("p"), std::nullopt));
        const QColor tint = pixelOf(plain, QPoint(175, 70));
        const QColor accent = palette.accent;
        const QColor surface = palette.surface;
        // The tint is 8 % of the way from surface to accent. A surface channel of 255 and an
        // accent channel of 55 would give 255 − 200 × 0.08 = 239; the tolerance of 2 absorbs
        // rounding.
        EXPECT_NEAR(tint.red(), surface.red() + (accent.red() - surface.red()) * 0.08, 2) << ThemedHost::name(mode);
        EXPECT_NEAR(tint.blue(), surface.blue() + (accent.blue() - surface.blue()) * 0.08, 2) << ThemedHost::name(mode);
        delete failing;
        delete loaded;
        delete plain;
    }
    // One tap per theme, on the failed view only, makes two.
    EXPECT_EQ(handler->uris.size(), 2) << "a failed image still opens its link";
}

TEST_F(BannerSlideViewTest, LeftToItselfTheCardFollowsTheSlidesRatio) {
    CatalogBannerSlideView wide(slide(QStringLiteral("w"), 3.0));
    EXPECT_EQ(wide.heightForWidth(300), 100);
    // A ratio of −1 can't size a card, so 2.5 takes its place: 300 / 2.5 = 120.
    CatalogBannerSlideView odd(slide(QStringLiteral("o"), -1));
    EXPECT_EQ(odd.heightForWidth(300), 120);
}

TEST_F(BannerSlideViewTest, StaticBannerShowsItsSlideActiveWithSpaceBelowOrNothing) {
    CatalogBannerSlide s = slide(QStringLiteral("third"), 2.0);
    s.layoutMode = QStringLiteral("image_with_text");
    s.textLayers = {bannerLayer(QStringLiteral("headline"), QStringLiteral("Третий слот"))};
    auto *banner = host.add(new CatalogBannerStatic(s));
    // A slide with an empty image address takes no room here, unlike a bare slide view without an
    // image, which still paints a tinted card.
    auto *empty = host.add(new CatalogBannerStatic(bannerSlide(QStringLiteral("none"), QString())));
    host.show();
    QCoreApplication::processEvents();

    // Ratio 2.0 makes the slide half as high as it is wide, and the banner adds 12 px below: a
    // width of 360 gives 180 + 12 = 192.
    EXPECT_EQ(banner->height(), banner->width() / 2 + 12);
    EXPECT_EQ(banner->slideView()->height(), banner->width() / 2);
    EXPECT_TRUE(banner->slideView()->isActive());
    EXPECT_EQ(banner->slideView()->activeIndex(), 0);
    EXPECT_EQ(banner->slideView()->overlayKey(), QStringLiteral("third-true-0"));
    EXPECT_EQ(empty->height(), 0);
    EXPECT_FALSE(empty->slideView()->isVisible());

    // The collapsed banner must come back when it gets a slide with an image. At ratio 2.5 a width
    // of 360 gives 144 + 12 = 156.
    empty->setSlide(slide(QStringLiteral("now")));
    QCoreApplication::processEvents();
    EXPECT_EQ(empty->height(), int(std::lround(empty->width() / 2.5)) + 12);
}
