/*
 * Checks NetworkImage against a fake HTTP backend: the states it reports, the pixels it paints and
 * the requests that reach the server. The fixture starts the backend, serves a picture with a red
 * and a blue half, and creates a loader that makeImage hands to its widgets. A test sets an
 * address, waits for the state it expects and reads colours back from a grab of the widget, where
 * the placeholder's colour differs from both halves. Delayed or withheld answers hold a download
 * open while a test looks at the loading state, destroys the widget or changes the address.
 */
#include "widgets/kit/images/network_image.h"

#include "fake_backend.h"
#include "image_routes.h"
#include "net/image_loader.h"
#include "test_support.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_theme_applier.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QColor kAvatarColour(0x12, 0x34, 0x56);

// 200 x 100: red on the left half, blue on the right.
QByteArray twoHalvesPng() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary, so it has finished with the image by the end of this statement,
    // before save reads it.
    QPainter(&image).fillRect(0, 0, 100, 100, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, which is what lets the tests compare colours exactly.
    image.save(&buffer, "PNG");
    return bytes;
}

// grab paints the widget into a pixmap even if it was never shown. The coordinates are those of
// the pixmap and equal the widget's at a device pixel ratio of 1.
QColor pixelOf(QWidget *widget, int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

// Counts the paint events a widget receives.
class NetworkImagePaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints itself.
        return false;
    }
};

class NetworkImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        FakeImages::put(backend, QStringLiteral("halves.png"), twoHalvesPng());
        loader = std::make_unique<ImageLoader>();
    }

    // A 100 x 100 image with initials on the avatar colour, on the test's loader.
    std::unique_ptr<NetworkImage> makeImage() {
        auto image = std::make_unique<NetworkImage>();
        // The widget gets a plain pointer, so it must be gone before the loader is. Widgets are
        // locals of the test body and are destroyed before the fixture's members.
        image->setLoader(loader.get());
        image->resize(100, 100);
        image->setPlaceholder({.initials = QStringLiteral("AB"), .background = kAvatarColour, .foreground = Qt::white});
        return image;
    }
    QUrl url(const QString &path) const { return QUrl(backend.baseUrl() + path); }

    // Members are destroyed in reverse order: the loader goes first, then the backend it talks to,
    // then xdg.
    TempXdg xdg;
    FakeBackend backend;
    std::unique_ptr<ImageLoader> loader;
};

} // namespace

TEST_F(NetworkImageTest, ShowsThePlaceholderWhileLoadingThenTheImage) {
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::bytes(twoHalvesPng(), 200, "image/png").withDelay(100));
    auto image = makeImage();
    EXPECT_EQ(image->objectName(), QStringLiteral("networkImage"));
    // Attached before the address is set, so that it catches both changes, to Loading and then to
    // Ready.
    QSignalSpy states(image.get(), &NetworkImage::stateChanged);
    image->setUrl(url(QStringLiteral("/images/halves.png")));
    EXPECT_EQ(image->state(), NetworkImage::State::Loading);
    // Read near the corner, clear of the initials.
    EXPECT_EQ(pixelOf(image.get(), 2, 2), kAvatarColour);

    ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Ready; }));
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.at(1).at(0).value<NetworkImage::State>(), NetworkImage::State::Ready);
    // Cover: the middle 100 x 100 of the image (scaled to 200 x 100), red left and blue right.
    EXPECT_EQ(pixelOf(image.get(), 25, 50), QColor(Qt::red));
    EXPECT_EQ(pixelOf(image.get(), 75, 50), QColor(Qt::blue));
}

TEST_F(NetworkImageTest, FitsAndClipsTheImage) {
    const QUrl halves = url(QStringLiteral("/images/halves.png"));
    struct Case {
        NetworkImage::Fit fit;
        qreal radius;
        QPoint at;
        QColor expected; // invalid: not part of the image
    };
    // Cover shows columns 50 to 149 of the picture: widget column 0 is column 50, red, and 99 is
    // column 149, blue; 50 is column 100, the first blue one. With radius 20 the pixel at 0,0 lies
    // about 28 from the arc's centre at 20,20 and is cut, while column 50 is on the straight edge.
    // Contain halves the picture to 100 x 50 in rows 25 to 74, so rows 10 and 90 fall outside it.
    const QList<Case> cases = {
        {NetworkImage::Fit::Cover, 0, {0, 0}, Qt::red},
        {NetworkImage::Fit::Cover, 0, {99, 99}, Qt::blue},
        {NetworkImage::Fit::Cover, 20, {0, 0}, QColor()},   // the corner is cut away
        {NetworkImage::Fit::Cover, 20, {50, 2}, Qt::blue},  // the top edge is not
        {NetworkImage::Fit::Contain, 0, {25, 50}, Qt::red}, // whole image, 100 x 50, centred
        {NetworkImage::Fit::Contain, 0, {75, 50}, Qt::blue},
        {NetworkImage::Fit::Contain, 0, {50, 10}, QColor()},
        {NetworkImage::Fit::Contain, 0, {50, 90}, QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("fit %1 radius %2 at %3,%4")
                         .arg(int(c.fit)).arg(c.radius).arg(c.at.x()).arg(c.at.y()).toStdString());
        // A new widget for each case, so the wait for Ready cannot be met by the state left from
        // the case before.
        auto image = makeImage();
        image->setFit(c.fit);
        image->setCornerRadius(c.radius);
        image->setUrl(halves);
        ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Ready; }));
        const QColor seen = pixelOf(image.get(), c.at.x(), c.at.y());
        if (c.expected.isValid()) {
            EXPECT_EQ(seen, c.expected);
        } else {
            // What shows outside the image is left open; it just must not be a colour of the
            // picture.
            EXPECT_NE(seen, QColor(Qt::red));
            EXPECT_NE(seen, QColor(Qt::blue));
        }
    }
}

TEST_F(NetworkImageTest, AFailureKeepsAPlaceholder) {
    auto image = makeImage();
    image->setUrl(url(QStringLiteral("/images/corrupt.png")));
    ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Failed; }));
    EXPECT_TRUE(image->errorText().startsWith(QLatin1String("cannot decode the image")));
    EXPECT_TRUE(image->image().isNull());
    EXPECT_EQ(pixelOf(image.get(), 2, 2), kAvatarColour);
    // Its own look after a failure, when given one.
    image->setFailurePlaceholder({.icon = 0, .background = Qt::darkGreen});
    // Read without another load: the new look applies to a widget that has already failed. The
    // centre shows the background because this placeholder is given no initials.
    EXPECT_EQ(pixelOf(image.get(), 50, 50), QColor(Qt::darkGreen));

    // A refused address fails at once, without a request; an empty one is just the placeholder.
    auto local = makeImage();
    local->setUrl(QUrl(QStringLiteral("file:///etc/hosts")));
    // Checked without waiting, since the refusal has to happen inside setUrl.
    EXPECT_EQ(local->state(), NetworkImage::State::Failed);
    local->setUrl(QUrl());
    EXPECT_EQ(local->state(), NetworkImage::State::Empty);
    EXPECT_EQ(pixelOf(local.get(), 2, 2), kAvatarColour);
    EXPECT_EQ(backend.requestCount("GET", "/images/corrupt.png"), 1);
    // The total equals the count for corrupt.png, so neither the refused address nor the empty one
    // reached the backend, and the failed image was not requested again.
    EXPECT_EQ(backend.requestCount(), 1);
}

TEST_F(NetworkImageTest, ThePlaceholderFollowsTheTheme) {
    // No answer ever comes, so the placeholder stays up through the theme change.
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::silence());
    AppThemeApplier::apply(ThemeMode::Light);
    NetworkImage image; // the default look: the palette's muted surface
    image.setLoader(loader.get());
    image.resize(60, 60);
    image.setUrl(url(QStringLiteral("/images/halves.png")));
    image.show();
    // A window gets its own paint events once it is exposed, and the counter below depends on
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    EXPECT_EQ(pixelOf(&image, 1, 1), AppPalette::light().surfaceMuted);

    NetworkImagePaintCounter counter;
    image.installEventFilter(&counter);
    AppThemeApplier::apply(ThemeMode::Dark);
    // pixelOf paints the widget afresh, so the right colour alone would not prove that the theme
    // change made the widget repaint. The counter does, and it has to be read before the next
    // grab, which would send a paint event of its own.
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(pixelOf(&image, 1, 1), AppPalette::dark().surfaceMuted);
}

TEST_F(NetworkImageTest, AWidgetGoneBeforeTheAnswerAbortsItsDownload) {
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::silence());
    auto image = makeImage();
    image->setUrl(url(QStringLiteral("/images/halves.png")));
    // Makes sure that the download is really under way, so that there is a connection to abort.
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/halves.png"));
    ASSERT_EQ(backend.openConnections(), 1);
    image.reset();
    // The loader forgets the request at once, whereas closing the connection needs events to be
    // processed and is waited for.
    EXPECT_EQ(loader->pendingCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));

    // An answer arriving after the widget has gone is dropped quietly.
    backend.clearAnswers();
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::bytes(twoHalvesPng(), 200, "image/png").withDelay(30));
    auto late = makeImage();
    late->setUrl(url(QStringLiteral("/images/halves.png")));
    // Waits for a count of 2 because the request made earlier in this test, to the same address,
    // is counted as well.
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/halves.png", 2));
    late.reset();
    ASSERT_TRUE(waitUntil([&] { return backend.openConnections() == 0; })); // the answer went out
    EXPECT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
}

TEST_F(NetworkImageTest, WidgetsShowingOneAddressMakeOneRequest) {
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::bytes(twoHalvesPng(), 200, "image/png").withDelay(100));
    const QUrl halves = url(QStringLiteral("/images/halves.png"));
    auto first = makeImage();
    auto second = makeImage();
    auto third = makeImage();
    first->setUrl(halves);
    second->setUrl(halves);
    third->setUrl(halves);
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/halves.png"));
    // Dropping one of three waiting widgets must not abort the download they share.
    third.reset(); // the others still get theirs
    ASSERT_TRUE(waitUntil([&] {
        return first->state() == NetworkImage::State::Ready && second->state() == NetworkImage::State::Ready;
    }));
    EXPECT_EQ(backend.requestCount("GET", "/images/halves.png"), 1);

    // A widget created later takes the image from memory at once, with no placeholder between.
    auto later = makeImage();
    QSignalSpy states(later.get(), &NetworkImage::stateChanged);
    later->setUrl(halves);
    EXPECT_EQ(later->state(), NetworkImage::State::Ready);
    // One change, straight to Ready: Loading was never reported.
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(backend.requestCount("GET", "/images/halves.png"), 1);
}

TEST_F(NetworkImageTest, ANewAddressDropsTheOldOne) {
    FakeImages::put(backend, QStringLiteral("green.png"), [] {
        QImage green(10, 10, QImage::Format_RGB32);
        green.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        green.save(&buffer, "PNG");
        return bytes;
    }());
    // Held back for 150 ms so that the old answer comes after the new address has been set, the
    // order in which it could overwrite the green image.
    backend.setAnswer("GET", "/images/halves.png", FakeResponse::bytes(twoHalvesPng(), 200, "image/png").withDelay(150));
    auto image = makeImage();
    image->setUrl(url(QStringLiteral("/images/halves.png")));
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/halves.png"));
    image->setUrl(url(QStringLiteral("/images/green.png")));
    ASSERT_TRUE(waitUntil([&] { return image->state() == NetworkImage::State::Ready; }));
    // The old answer went out and the loader is done with it.
    ASSERT_TRUE(waitUntil([&] { return backend.openConnections() == 0 && loader->pendingCount() == 0; }));
    EXPECT_EQ(pixelOf(image.get(), 50, 50), QColor(Qt::green));
    EXPECT_EQ(image->url(), url(QStringLiteral("/images/green.png")));
    EXPECT_EQ(loader->pendingCount(), 0);
}

TEST_F(NetworkImageTest, TheAppLoaderIsUsedByDefault) {
    // No setLoader call here, so the widget falls back on ImageLoader::instance(), whose cache is
    // then checked for a file under the same address.
    NetworkImage image;
    image.resize(40, 40);
    image.setUrl(url(QStringLiteral("/images/halves.png")));
    ASSERT_TRUE(waitUntil([&] { return image.state() == NetworkImage::State::Ready; }));
    EXPECT_TRUE(QFile::exists(ImageLoader::instance().cacheFilePath(url(QStringLiteral("/images/halves.png")))));
    // The shared loader has to follow this test's cache home, or its files would land outside it.
    EXPECT_TRUE(ImageLoader::instance().cacheDir().startsWith(xdg.cacheHome()));
}
