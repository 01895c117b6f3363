#pragma once

#include "catalog/catalog_banners_payload.h"
#include "utils/app_clock.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <utility>

class CatalogBannerSlideView;
class QVariantAnimation;

// A horizontal pager of equally wide pages that the user drags sideways and that snaps to a
// page when the drag ends. pageChanged is sent as soon as another page covers more than half
// of the view (during a drag or an animation); movementEnded when the pages come to rest after
// a drag or an animated turn; offsetChanged after every move or resize, so that whoever fills
// the pages can fill those coming into view. A page slot may stay empty (nothing is drawn
// there). The pages are its children; it does not own their content model.
class CatalogBannerPageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 260;

    explicit CatalogBannerPageView(QWidget *parent = nullptr);

    // Drops every page (deferred), makes count empty slots and rests on the first, without a
    // signal; each page put in a slot later is inset by padding on its left and right.
    void resetPages(int count, int padding = 0);
    // Takes page as a child into the slot at index, in place of what was there (dropped, deferred).
    void setPageAt(int index, QWidget *page);
    // Empties the slot at index (its page is dropped, deferred: it may be handling an event).
    void clearPageAt(int index);
    int pageCount() const { return int(mPages.size()); }
    // The page in the slot at index, or null when the slot is empty.
    QWidget *pageAt(int index) const { return mPages.value(index); }
    // The first and last slots the view shows any of now (one alone at rest).
    std::pair<int, int> visibleSpan() const;

    // The page nearest to the view's middle.
    int page() const { return mPage; }
    // Horizontal scroll position in pixels (page i rests at i × width).
    qreal offset() const { return mOffset; }
    // Shown and laid out with a width, so that it can show a page.
    bool isAttached() const { return isVisible() && width() > 0 && !mPages.isEmpty(); }
    bool isDragging() const { return mDragging; }

    void animateToPage(int index, int durationMs, const QEasingCurve &curve);
    void jumpToPage(int index);
    // The running page animation (a turn or a settle), or null.
    QVariantAnimation *animation() const;

    // Drives a drag as a pointer would (tests without a mouse): start, move by dx, release.
    void beginDrag();
    void dragBy(qreal dx);
    void endDrag(qreal velocityPxPerMs = 0);

Q_SIGNALS:
    void pageChanged(int page);
    void offsetChanged();
    void dragStarted();
    void movementEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pointerPressed(QPointF globalPos);
    bool pointerMoved(QPointF globalPos);
    bool pointerReleased();
    void setOffset(qreal offset);
    void layOutPages();
    void layOutPage(int index);
    qreal maxOffset() const;

    QList<QPointer<QWidget>> mPages;
    int mPadding = 0;
    qreal mOffset = 0;
    int mPage = 0;
    QVariantAnimation *mAnimation;
    bool mAnimating = false;
    int mTargetPage = 0;

    bool mPointerDown = false;
    bool mDragging = false;
    QPointF mPressGlobal;
    qreal mDragStartOffset = 0;
    qreal mLastX = 0;
    qint64 mLastMoveMs = 0;
    qreal mVelocity = 0; // px per ms, positive towards later pages
};

// A row of page dots: the current one 8 × 8 in the accent colour, the others 6 × 6 in the
// tertiary text colour at 35 %; size and colour move over 220 ms. Does not react to taps.
class CatalogBannerDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 220;

    explicit CatalogBannerDots(QWidget *parent = nullptr);

    void setCount(int count);
    void setCurrent(int index);
    int count() const { return int(mActive.size()); }
    int current() const { return mCurrent; }
    // How far dot i is towards the current look (0..1), as drawn now.
    qreal activeness(int index) const;
    QVariantAnimation *animation() const { return mAnimation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<qreal> mFrom;
    QList<qreal> mActive;
    int mCurrent = 0;
    QVariantAnimation *mAnimation;
};

// The catalogue feed's banner carousel (slots 1 and 2): the slides that have an image, one per
// page, each page as high as the window's width less 32 divided by the first slide's aspect
// ratio; page dots below when there is more than one; 12 px of space under it. With more than
// one slide the pages turn by themselves every autoAdvanceInterval (480 ms, ease-in-out cubic,
// from the last back to the first); a user's drag pauses that, and the next turn comes a full
// interval after the pages last came to rest. Without a slide it takes no space.
//
// Only the pages in view have a slide view, and at rest those up to kPagesAround away (the
// first page too when the last is near: the next turn goes there): a set of hundreds of slides costs a few
// views, their images and their text, whatever its size. A page coming into view during a drag
// or a turn gets its view as it appears; those out of the window go when the pages rest.
class CatalogBannerCarousel : public QWidget {
    Q_OBJECT
public:
    // What the catalogue passes.
    static constexpr std::chrono::milliseconds kAutoAdvanceInterval{5000};
    static constexpr int kTurnMs = 480;
    static constexpr int kSidePadding = 2;
    static constexpr int kDotsGap = 8;
    static constexpr int kBottomGap = 12;
    // The pages stop growing here: on a wide window they keep their ratio at this height,
    // centred, so that the first cards of the feed stay in view.
    static constexpr int kMaxPageHeight = 240;
    // At rest, the pages this far on either side of the shown one have their views ready.
    static constexpr int kPagesAround = 2;

    explicit CatalogBannerCarousel(QList<CatalogBannerSlide> slides = {},
                                   std::chrono::milliseconds autoAdvanceInterval = kAutoAdvanceInterval,
                                   QWidget *parent = nullptr);
    ~CatalogBannerCarousel() override;

    // The parent's new slide list: a different number of shown slides brings the carousel back
    // to the first page; the same number keeps the page and the timer.
    void setSlides(QList<CatalogBannerSlide> slides);

    // The slide list as given, and the slides shown (those with an image) in order.
    const QList<CatalogBannerSlide> &slides() const { return mSlides; }
    const QList<CatalogBannerSlide> &shownSlides() const { return mShown; }
    int currentIndex() const { return mCurrentIndex; }
    bool isUserDragging() const { return mUserDragging; }
    bool isAutoAdvanceScheduled() const { return mTimer && !mTimer->cancelled; }
    std::chrono::milliseconds autoAdvanceInterval() const { return mInterval; }
    // The pages' height: the carousel's width over the first slide's ratio, kMaxPageHeight at most.
    int carouselHeight() const { return pageHeightFor(width()); }
    int pageHeightFor(int width) const;

    CatalogBannerPageView *pageView() const { return mPageView; }
    CatalogBannerDots *dots() const { return mDots; }
    // The slide views that exist now, in page order (see above: not one per slide).
    QList<CatalogBannerSlideView *> slideViews() const;
    // The view of the page at index, or null when that page has none now.
    CatalogBannerSlideView *slideViewAt(int index) const { return mSlideViews.value(index); }

    // The carousel's height follows its own width (the feed's, not the window's).
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Left and Right turn the pages while the shown slide has the focus.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildPages();
    void fillPages();
    void refreshPages();
    int totalHeightFor(int width) const;
    double firstRatio() const;
    void updateHeight();
    void scheduleAutoAdvance();
    void cancelAutoAdvance();
    void armTick();
    void advanceAuto();
    void onPageChanged(int page);
    void onDragStarted();
    void onMovementEnded();

    QList<CatalogBannerSlide> mSlides;
    QList<CatalogBannerSlide> mShown;
    std::chrono::milliseconds mInterval;
    int mCurrentIndex = 0;
    bool mUserDragging = false;
    ClockTimer mTimer;

    QWidget *mContent;
    CatalogBannerPageView *mPageView;
    CatalogBannerDots *mDots;
    // One slot per shown slide, null where the page has no view now.
    QList<CatalogBannerSlideView *> mSlideViews;
};

// Slot 3: one slide with its image, full width, with 12 px of space below; a slide without an
// image takes no space.
class CatalogBannerStatic : public QWidget {
    Q_OBJECT
public:
    explicit CatalogBannerStatic(CatalogBannerSlide slide = {}, QWidget *parent = nullptr);

    void setSlide(CatalogBannerSlide slide);
    CatalogBannerSlideView *slideView() const { return mView; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateHeight();

    CatalogBannerSlideView *mView;
};
