/*
 * Checks the square that shows a provider's logo, or its initials on a coloured box as long as
 * there is no logo. Address and version are joined into one URL, the image loader fetches it, and
 * the tile goes from Loading to Ready or Failed, with the initials staying until it is Ready. The
 * fixture answers from a fake backend whose request counts show whether the disk cache was used.
 * What is drawn is judged by grabbing the widget and reading its pixels, with a plain red logo as
 * the sign that the picture has arrived.
 */
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_models.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "fake_backend.h"
#include "image_routes.h"
#include "net/image_loader.h"
#include "test_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace {

// PNG is lossless, so a picture of one colour comes back exactly and a drawn pixel can be compared
// for equality.
QByteArray avatarLogoPng(const QColor &colour) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether any pixel of the tile's middle third is white: the initials are drawn there.
bool avatarShowsWhiteInitials(QWidget *tile) {
    // The grab is in device pixels, so the thirds are taken from the image and not from the
    // widget. At 52 px a third is 17 and the scan covers 17 to 33 both ways; the width serves for
    // the rows too because the tile is square. Only pure white counts, so a blended glyph edge is
    // not enough.
    const QImage image = tile->grab().toImage();
    const int third = image.width() / 3;
    for (int y = third; y < 2 * third; ++y)
        for (int x = third; x < 2 * third; ++x)
            if (image.pixelColor(x, y) == QColor(Qt::white))
                return true;
    return false;
}

// A point inside the square, off the initials and away from the rounded corners.
QColor avatarEdgePixel(QWidget *tile) { return pixelOf(tile, QPoint(tile->width() / 2, 2)); }

// Without arguments this describes a provider with no logo. The background colour is left unset,
// so the tile falls back to the colour derived from the id.
ProviderAvatarInputs avatarInputs(std::optional<QString> logoUrl = std::nullopt,
                                  std::optional<qint64> logoVersion = std::nullopt) {
    ProviderAvatarInputs inputs;
    inputs.providerId = QStringLiteral("nordline");
    inputs.initials = QStringLiteral("NL");
    inputs.logoUrl = std::move(logoUrl);
    inputs.logoVersion = logoVersion;
    inputs.size = 52;
    inputs.cornerRadius = 14;
    return inputs;
}

// Both members are built anew for each test, so request counts start from nothing. The order
// matters to their lifetimes: xdg exists before the backend and outlives it.
class ProviderAvatarTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // backend that is not listening.
        ASSERT_TRUE(backend.listen());
        FakeImages::put(backend, QStringLiteral("logo.png"), avatarLogoPng(Qt::red));
    }

    TempXdg xdg;
    FakeBackend backend;
};

} // namespace

TEST(ProviderAvatarTileUrlTest, TheVersionIsAppendedAsAQueryValue) {
    struct Case {
        const char *what;
        std::optional<QString> logoUrl;
        std::optional<qint64> version;
        QString expected;
    };
    // The separator depends on the address: "&" after an existing query, "?" otherwise. A version
    // without an address gives nothing. QString compares null and empty as equal, so the last two
    // rows accept either.
    const QList<Case> cases = {
        {"query already present", QStringLiteral("https://cdn.example/l.png?size=2"), 3,
         QStringLiteral("https://cdn.example/l.png?size=2&v=3")},
        {"no query yet", QStringLiteral("https://cdn.example/l.png"), 3, QStringLiteral("https://cdn.example/l.png?v=3")},
        {"no version", QStringLiteral("https://cdn.example/l.png?size=2"), std::nullopt,
         QStringLiteral("https://cdn.example/l.png?size=2")},
        {"trimmed first", QStringLiteral("  https://cdn.example/l.png \n"), 12,
         QStringLiteral("https://cdn.example/l.png?v=12")},
        {"blank", QStringLiteral("   "), 3, QString()},
        {"none", std::nullopt, 3, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProviderAvatarTile::networkUrl(c.logoUrl, c.version), c.expected);
    }
}

TEST_F(ProviderAvatarTileTest, WithoutALogoTheInitialsBoxShowsInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        // The address is only blanks, so trimming leaves nothing to load and the version 4 has
        // nothing to be attached to.
        auto *hashed = host.add(new ProviderAvatarTile(avatarInputs(QStringLiteral("  "), 4)));
        ProviderAvatarInputs given = avatarInputs();
        given.backgroundColor = QColor(0x12, 0x34, 0x56);
        auto *coloured = host.add(new ProviderAvatarTile(given));
        host.show();

        EXPECT_EQ(hashed->size(), QSize(52, 52));
        EXPECT_TRUE(hashed->showsInitials());
        EXPECT_TRUE(hashed->url().isEmpty());
        // No colour given: the provider's hashed avatar colour; the initials in white.
        EXPECT_EQ(avatarEdgePixel(hashed), providerAvatarColor(QStringLiteral("nordline")));
        EXPECT_TRUE(avatarShowsWhiteInitials(hashed));
        EXPECT_EQ(avatarEdgePixel(coloured), QColor(0x12, 0x34, 0x56));
        EXPECT_TRUE(avatarShowsWhiteInitials(coloured));
    }
    // Counted after both themes: a blank or absent logo must not cost a request.
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(ProviderAvatarTileTest, TheLogoReplacesTheInitialsOnceLoadedAndIsCachedOnDisk) {
    // The 150 ms delay holds the answer back, so the loading state can be observed before the
    // picture arrives.
    backend.setAnswer("GET", "/images/logo.png",
                      FakeResponse::bytes(avatarLogoPng(Qt::red), 200, "image/png").withDelay(150));
    ThemedHost host(ThemeMode::Dark);
    auto *tile = host.add(new ProviderAvatarTile(avatarInputs(FakeImages::url(backend, QStringLiteral("logo.png")), 7)));
    host.show();

    // While it loads: the initials box.
    EXPECT_EQ(tile->state(), NetworkImage::State::Loading);
    EXPECT_TRUE(tile->showsInitials());
    EXPECT_TRUE(avatarShowsWhiteInitials(tile));

    ASSERT_TRUE(waitUntil([&] { return tile->state() == NetworkImage::State::Ready; }));
    EXPECT_FALSE(tile->showsInitials());
    EXPECT_EQ(avatarEdgePixel(tile), QColor(Qt::red));
    EXPECT_FALSE(avatarShowsWhiteInitials(tile));

    // The version travels as a query value, so a new version is a new address.
    ASSERT_EQ(backend.requests("GET", "/images/logo.png").size(), 1);
    EXPECT_EQ(backend.requests("GET", "/images/logo.png").constFirst().queryValue(QStringLiteral("v")),
              QStringLiteral("7"));
    // The file is looked up by the tile's full URL, version included, so a cached picture belongs
    // to one version of the logo.
    EXPECT_TRUE(QFileInfo::exists(ImageLoader::instance().cacheFilePath(tile->url())));

    // A second tile for the same logo comes from the cache without another request.
    auto *again = host.add(new ProviderAvatarTile(avatarInputs(FakeImages::url(backend, QStringLiteral("logo.png")), 7)));
    // Waiting for Ready comes first: counting earlier could miss a request that had not gone out
    // yet.
    ASSERT_TRUE(waitUntil([&] { return again->state() == NetworkImage::State::Ready; }));
    EXPECT_EQ(backend.requests("GET", "/images/logo.png").size(), 1);
}

TEST_F(ProviderAvatarTileTest, AFailedLogoLeavesTheInitials) {
    ThemedHost host(ThemeMode::Light);
    auto *broken = host.add(new ProviderAvatarTile(avatarInputs(backend.baseUrl() + QStringLiteral("/images/corrupt.png"))));
    auto *missing = host.add(new ProviderAvatarTile(avatarInputs(FakeImages::url(backend, QStringLiteral("gone.png")), 2)));
    host.show();
    // Both tiles must have failed before the checks, otherwise the initials seen could be those of
    // the loading state.
    ASSERT_TRUE(waitUntil([&] {
        return broken->state() == NetworkImage::State::Failed && missing->state() == NetworkImage::State::Failed;
    }));
    for (ProviderAvatarTile *tile : {broken, missing}) {
        EXPECT_TRUE(tile->showsInitials());
        EXPECT_TRUE(avatarShowsWhiteInitials(tile));
        EXPECT_EQ(avatarEdgePixel(tile), providerAvatarColor(QStringLiteral("nordline")));
    }
}

TEST(ProviderAvatarInputsTest, ACatalogueProviderBringsItsLogoAndItsIdPicksTheColour) {
    CatalogProvider provider;
    provider.id = QStringLiteral("p1");
    provider.initials = QStringLiteral("AB");
    provider.logoUrl = QStringLiteral("https://cdn.example/p1.png");
    provider.logoVersion = 5;
    // The two numbers are the size and then the corner radius, as the last two checks confirm.
    const ProviderAvatarInputs inputs = ProviderAvatarInputs::forProvider(provider, 36, 8);
    EXPECT_EQ(inputs.providerId, QStringLiteral("p1"));
    EXPECT_EQ(inputs.initials, QStringLiteral("AB"));
    EXPECT_EQ(inputs.backgroundColor, std::nullopt);
    // An empty id has a fixed colour of its own. The literal values pin the mapping from id to
    // colour: a different hash or palette order would repaint the providers users already know.
    EXPECT_EQ(providerAvatarColor(QString()), QColor::fromRgba(0xFF22C55E));
    EXPECT_EQ(providerAvatarColor(QStringLiteral("abc")), QColor::fromRgba(0xFFEC4899));
    EXPECT_EQ(providerAvatarColor(QStringLiteral("abc")), providerAvatarColor(QStringLiteral("abc")));
    EXPECT_EQ(ProviderAvatarTile::networkUrl(inputs.logoUrl, inputs.logoVersion),
              QStringLiteral("https://cdn.example/p1.png?v=5"));
    EXPECT_EQ(inputs.size, 36);
    EXPECT_EQ(inputs.cornerRadius, 8);
}
