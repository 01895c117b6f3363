/*
 * Gives banner tests their data and surroundings: builders for slides and text layers, a handler
 * that keeps links instead of routing them, and a fixture that puts up the backend, clock and
 * window. The setup publishes the picture and installs the handler before a test body runs, so
 * slides made there have an image to load and taps land in `handler->uris`.
 */
#pragma once

#include "app/catalog/catalog_test_support.h"
#include "app/widgets/kit/themed_host.h"
#include "fakes/virtual_clock.h"

#include "catalog/catalog_banners_payload.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "fake_backend.h"
#include "image_routes.h"
#include "test_support.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <memory>

// Takes every link a banner hands to the catalogue instead of parsing and routing it.
class RecordingCatalogDeepLinkHandler : public CatalogDeepLinkHandler {
public:
    // QCoro tasks start eagerly and this one never suspends, so the link is recorded by the time
    // the call returns.
    QCoro::Task<> handleUri(QUrl link) override {
        uris << link;
        co_return;
    }
    QList<QUrl> uris;
};

inline CatalogBannerTextLayer bannerLayer(const QString &role, const QString &text,
                                          std::optional<QString> color = std::nullopt,
                                          std::optional<QString> weight = std::nullopt) {
    CatalogBannerTextLayer layer;
    layer.role = role;
    layer.text = text;
    layer.color = std::move(color);
    layer.fontWeight = std::move(weight);
    return layer;
}

// `std::nullopt` makes a slide without an image, whereas an empty string is still a present value;
// tests use both.
inline CatalogBannerSlide bannerSlide(const QString &id, std::optional<QString> imageUrl, double aspectRatio = 2.5) {
    CatalogBannerSlide slide;
    slide.id = id;
    slide.imageUrl = std::move(imageUrl);
    slide.aspectRatio = aspectRatio;
    return slide;
}

// A themed window 392 wide (carousel pages (392 − 32) / 2.5 = 144 high), the fake backend serving
// a small picture for the slides, the virtual clock for the carousel's timer, and the deep-link
// handler recording what banners open.
class BannerWidgetsTest : public ::testing::Test {
protected:
    static constexpr int kWindowWidth = 392;

    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, which couldn't load
        // pictures anyway.
        ASSERT_TRUE(backend.listen());
        // 50 / 20 = 2.5, the default slide ratio.
        QImage picture(50, 20, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x60, 0xA0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        FakeImages::put(backend, QStringLiteral("slide.png"), png);
        // Made afresh for each test, so its list starts empty.
        handler = std::make_shared<RecordingCatalogDeepLinkHandler>();
        CatalogDeepLinkHandler::setInstance(handler);
        host.window.resize(kWindowWidth, 480);
    }

    QString imageUrl() const { return FakeImages::url(backend, QStringLiteral("slide.png")); }
    CatalogBannerSlide slide(const QString &id, double aspectRatio = 2.5) const {
        return bannerSlide(id, imageUrl(), aspectRatio);
    }

    FakeBackend backend;
    ScopedVirtualClock clock{0};
    // Declared after the backend and the clock, so it is destroyed while both still exist.
    ThemedHost host{ThemeMode::Light};
    std::shared_ptr<RecordingCatalogDeepLinkHandler> handler;
};
