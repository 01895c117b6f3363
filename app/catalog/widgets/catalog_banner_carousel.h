#pragma once

#include "catalog/catalog_banners_payload.h"

#include <QtWidgets/QWidget>

#include <chrono>

// The banner slots of the catalogue feed. For now each stands in for the real carousel and
// static slide (paging, auto-advance, images, text overlay and taps arrive with them) with the
// space the banner takes: a card of the first shown slide's shape, 12 px above the next row.
// A slot without a slide that has an image takes no space.

// Slots 1 and 2: the slot's slides, turned every autoAdvanceInterval.
class CatalogBannerCarousel : public QWidget {
    Q_OBJECT
public:
    explicit CatalogBannerCarousel(const QList<CatalogBannerSlide> &slides = {},
                                   std::chrono::milliseconds autoAdvanceInterval = std::chrono::seconds(5),
                                   QWidget *parent = nullptr);

    // The feed rebuilt the carousel with a new slide list.
    void setSlides(const QList<CatalogBannerSlide> &slides);
    const QList<CatalogBannerSlide> &slides() const { return mSlides; }
    std::chrono::milliseconds autoAdvanceInterval() const { return mInterval; }
    // The slides with an image, the only ones shown.
    QList<CatalogBannerSlide> shownSlides() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CatalogBannerSlide> mSlides;
    std::chrono::milliseconds mInterval;
};

// Slot 3: one slide.
class CatalogBannerStatic : public QWidget {
    Q_OBJECT
public:
    explicit CatalogBannerStatic(const CatalogBannerSlide &slide = {}, QWidget *parent = nullptr);

    void setSlide(const CatalogBannerSlide &slide);
    const CatalogBannerSlide &slide() const { return mSlide; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CatalogBannerSlide mSlide;
};
