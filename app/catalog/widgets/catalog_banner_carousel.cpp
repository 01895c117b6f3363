/*
 * Shows catalogue banners as a paged, self-turning carousel, or as one fixed banner. The page view
 * owns the horizontal offset and turns drags, releases and animations into page geometry and
 * signals. The carousel listens: a changed offset creates or drops slide views, a changed page
 * updates the current index, the dots and the timer, and a started or ended movement pauses or
 * restarts the automatic turn. Slide content lives in mShown, so a page can lack a view until it
 * comes near. Heights follow from the width and the first shown slide's ratio.
 */
#include "catalog/widgets/catalog_banner_carousel.h"

#include "catalog/widgets/catalog_banner_slide_view.h"
#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Ease-in-out cubic: the automatic page turn.
constexpr CubicBezierCurve kBannerTurnCurve{0.645, 0.045, 0.355, 1.0};
// A release faster than this (px per ms) turns to the next page in the drag's direction.
constexpr qreal kBannerFlingVelocity = 0.3;

} // namespace

// --- CatalogBannerPageView ---

CatalogBannerPageView::CatalogBannerPageView(QWidget *parent) : QWidget(parent), mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("catalogBannerPages"));
    // mAnimating, not the animation's own state, decides whether a value may move the pages. Code
    // that takes the pages over clears the flag before stop(), so a late signal from the old
    // movement is ignored.
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (mAnimating)
            setOffset(value.toReal());
    });
    connect(mAnimation, &QVariantAnimation::finished, this, [this] {
        if (!mAnimating)
            return;
        // Cleared before setOffset, because that emits offsetChanged and the carousel's fillPages
        // must already see the view at rest. Otherwise the neighbours of the new page would not be
        // filled in.
        mAnimating = false;
        setOffset(mAnimation->endValue().toReal());
        Q_EMIT movementEnded();
    });
}

void CatalogBannerPageView::resetPages(int count, int padding) {
    mAnimating = false;
    mAnimation->stop();
    for (int i = 0; i < mPages.size(); ++i)
        clearPageAt(i);
    // A negative count gives an empty list. Slots start empty and are filled through setPageAt.
    mPages = QList<QPointer<QWidget>>(std::max(0, count));
    mPadding = padding;
    // New content starts at its first page (quietly: whoever gave it knows).
    mOffset = 0;
    mPage = 0;
}

// Takes the page over as a child and replaces what the slot held. An index out of range is
// ignored, as is setting the page that is already there.
void CatalogBannerPageView::setPageAt(int index, QWidget *page) {
    if (index < 0 || index >= mPages.size() || mPages.at(index) == page)
        return;
    clearPageAt(index);
    page->setParent(this);
    // The page lies over this view and gets the mouse events first; the filter lets a drag that
    // begins on a slide move the pages.
    page->installEventFilter(this);
    mPages[index] = page;
    layOutPage(index);
    // setParent hides a widget, so the page has to be shown explicitly.
    page->show();
}

void CatalogBannerPageView::clearPageAt(int index) {
    if (index < 0 || index >= mPages.size())
        return;
    if (QWidget *page = mPages.at(index)) {
        // Deferred: the old page may be the one handling the event that brought new slides.
        page->hide();
        page->deleteLater();
    }
    mPages[index] = nullptr;
}

// First and last page touched by the viewport. With a width of 400, offset 400 gives {1, 1} and
// offset 600, position 1.5, gives {1, 2}. Without pages the result is {0, 0}, so callers must
// check the count themselves.
std::pair<int, int> CatalogBannerPageView::visibleSpan() const {
    const int last = std::max(0, int(mPages.size()) - 1);
    if (width() <= 0)
        return {std::min(mPage, last), std::min(mPage, last)};
    const qreal position = mOffset / width();
    return {std::clamp(int(std::floor(position)), 0, last), std::clamp(int(std::ceil(position)), 0, last)};
}

QVariantAnimation *CatalogBannerPageView::animation() const { return mAnimating ? mAnimation : nullptr; }

qreal CatalogBannerPageView::maxOffset() const { return std::max(0, int(mPages.size()) - 1) * qreal(width()); }

void CatalogBannerPageView::animateToPage(int index, int durationMs, const QEasingCurve &curve) {
    if (mPages.isEmpty())
        return;
    index = std::clamp(index, 0, int(mPages.size()) - 1);
    mAnimation->stop();
    mAnimating = true;
    mAnimation->setDuration(durationMs);
    mAnimation->setEasingCurve(curve);
    // Starting from the present offset lets a new target take over in mid-movement without a jump.
    mAnimation->setStartValue(mOffset);
    mAnimation->setEndValue(index * qreal(width()));
    // The end value is in pixels of the present width. The page index is kept as well, so
    // resizeEvent can find the target again at another width.
    mTargetPage = index;
    mAnimation->start();
}

void CatalogBannerPageView::jumpToPage(int index) {
    mAnimating = false;
    mAnimation->stop();
    if (mPages.isEmpty())
        return;
    setOffset(std::clamp(index, 0, int(mPages.size()) - 1) * qreal(width()));
}

// Common path for drags, animation steps and jumps. pageChanged goes out before offsetChanged, so
// the carousel has its new current index by the time fillPages builds slide views with it.
void CatalogBannerPageView::setOffset(qreal offset) {
    mOffset = offset;
    layOutPages();
    // The page changes at the halfway point: with a width of 400, offset 199 is still page 0 and
    // offset 200 is page 1.
    const int page = width() > 0 && !mPages.isEmpty()
                         ? std::clamp(int(std::lround(mOffset / width())), 0, int(mPages.size()) - 1)
                         : 0;
    if (page != mPage) {
        mPage = page;
        Q_EMIT pageChanged(page);
    }
    Q_EMIT offsetChanged();
}

void CatalogBannerPageView::layOutPages() {
    for (int i = 0; i < mPages.size(); ++i)
        layOutPage(i);
}

void CatalogBannerPageView::layOutPage(int index) {
    const int w = width();
    // The padding narrows the page inside its full-width slot. With a width of 400, padding 10 and
    // offset 400, page 1 is at x = 10 and 380 wide, and page 2 starts at 410.
    if (QWidget *page = mPages.at(index))
        page->setGeometry(int(std::lround(index * qreal(w) - mOffset)) + mPadding, 0, std::max(0, w - 2 * mPadding),
                          height());
}

void CatalogBannerPageView::resizeEvent(QResizeEvent *) {
    if (mAnimating) {
        // A movement under way ends at once on its page at the new width.
        mAnimating = false;
        mAnimation->stop();
        // Uses the target page and not mPage, which may still be the page being left. The flag is
        // already cleared, so listeners see a view at rest.
        setOffset(std::clamp(mTargetPage * qreal(width()), 0.0, maxOffset()));
        Q_EMIT movementEnded();
        return;
    }
    // Offsets are pixels, so page 2 at 800 has to move to 1000 when the width grows from 400 to
    // 500. The page itself stays the same, hence no pageChanged.
    if (!mDragging)
        mOffset = std::clamp(mPage * qreal(width()), 0.0, maxOffset());
    layOutPages();
    Q_EMIT offsetChanged();
}

void CatalogBannerPageView::beginDrag() {
    if (mDragging)
        return;
    // The user takes the pages over from a running movement.
    mAnimating = false;
    mAnimation->stop();
    mDragging = true;
    // dragBy measures from this offset, so a drag that interrupts an animation goes on from where
    // the pages stood.
    mDragStartOffset = mOffset;
    mVelocity = 0;
    Q_EMIT dragStarted();
}

// dx is the whole distance since the press, not the latest step. Moving left is negative and
// raises the offset: from 400, a dx of -150 gives 550. The clamp stops the pages at both ends.
void CatalogBannerPageView::dragBy(qreal dx) {
    if (!mDragging)
        return;
    setOffset(std::clamp(mDragStartOffset - dx, 0.0, maxOffset()));
}

// Picks the page to settle on; a positive velocity means towards higher pages. At position 1.3 a
// slow release returns to page 1, a velocity of 0.5 goes on to page 2, and -0.5 goes back to page
// 1.
void CatalogBannerPageView::endDrag(qreal velocityPxPerMs) {
    if (!mDragging)
        return;
    mDragging = false;
    const qreal w = width();
    int target = mPage;
    if (w > 0) {
        const qreal position = mOffset / w;
        if (velocityPxPerMs > kBannerFlingVelocity)
            target = int(std::ceil(position));
        else if (velocityPxPerMs < -kBannerFlingVelocity)
            target = int(std::floor(position));
        else
            target = int(std::lround(position));
    }
    target = std::clamp(target, 0, std::max(0, int(mPages.size()) - 1));
    // Already on the page: nothing to animate, but movementEnded must still go out, since the
    // carousel pauses its timer until then. Adding 1.0 to both sides is needed because
    // qFuzzyCompare does not work against zero.
    if (qFuzzyCompare(1.0 + mOffset, 1.0 + target * w)) {
        setOffset(target * w);
        Q_EMIT movementEnded();
        return;
    }
    animateToPage(target, kSettleMs, AppCurves::easeOutCubicCurve());
}

bool CatalogBannerPageView::pointerPressed(QPointF globalPos) {
    mPointerDown = true;
    // Global coordinates, because the pages move under the pointer and positions local to a page
    // would shift with them.
    mPressGlobal = globalPos;
    mLastX = globalPos.x();
    // Zero means no move has been timed yet, so a velocity needs two timed moves.
    mLastMoveMs = 0;
    return false; // the page still sees the press: it may become a tap
}

bool CatalogBannerPageView::pointerMoved(QPointF globalPos) {
    if (!mPointerDown)
        return false;
    const QPointF moved = globalPos - mPressGlobal;
    if (!mDragging) {
        // A drag starts only when the way from the press is long enough and more horizontal than
        // vertical. With a drag distance of 10, (12, 5) starts one and (12, 14) does not; until
        // then the page keeps getting the moves.
        if (std::abs(moved.x()) < QApplication::startDragDistance() || std::abs(moved.x()) <= std::abs(moved.y()))
            return false;
        beginDrag();
    }
    const qint64 now = AppClock::nowMs();
    // The sign is turned round to match the offset: 20 px to the left in 16 ms gives +1.25. Two
    // moves in the same millisecond keep the previous velocity, which avoids dividing by zero.
    if (mLastMoveMs > 0 && now > mLastMoveMs)
        mVelocity = -(globalPos.x() - mLastX) / qreal(now - mLastMoveMs);
    mLastMoveMs = now;
    mLastX = globalPos.x();
    dragBy(moved.x());
    return true;
}

bool CatalogBannerPageView::pointerReleased() {
    mPointerDown = false;
    if (!mDragging)
        return false;
    endDrag(mVelocity);
    return true; // a drag is no tap
}

// Returning true keeps the event from the page. That happens for moves and the release of a drag,
// while a press, or a release without a drag, still reaches the page and can become a tap.
bool CatalogBannerPageView::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            return pointerPressed(mouse->globalPosition());
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton)
            return pointerMoved(mouse->globalPosition());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            return pointerReleased();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CatalogBannerPageView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press the page ignores propagates to this view after the filter has seen it. Handling it
    // twice is harmless, as the same position is stored again.
    pointerPressed(event->globalPosition());
    event->accept();
}

void CatalogBannerPageView::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton)
        pointerMoved(event->globalPosition());
    event->accept();
}

void CatalogBannerPageView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        pointerReleased();
    event->accept();
}

// --- CatalogBannerDots ---

namespace {

constexpr qreal kBannerDotSmall = 6;
constexpr qreal kBannerDotLarge = 8;
constexpr qreal kBannerDotSpace = 3;

} // namespace

CatalogBannerDots::CatalogBannerDots(QWidget *parent) : QWidget(parent), mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("catalogBannerDots"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mAnimation->setDuration(kDurationMs);
    mAnimation->setEasingCurve(AppCurves::easeOutCubicCurve());
    mAnimation->setStartValue(0.0);
    mAnimation->setEndValue(1.0);
    connect(mAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    repaintOnThemeChange(this);
}

// Rebuilds the dots without animation. mActive holds the target state of each dot, 1 for the
// current one and 0 for the others; mFrom holds the state a change starts from.
void CatalogBannerDots::setCount(int count) {
    count = std::max(0, count);
    if (count == int(mActive.size()))
        return;
    mAnimation->stop();
    mCurrent = std::clamp(mCurrent, 0, std::max(0, count - 1));
    mActive = QList<qreal>(count, 0.0);
    if (count > 0)
        mActive[mCurrent] = 1.0;
    mFrom = mActive;
    updateGeometry();
    update();
}

void CatalogBannerDots::setCurrent(int index) {
    if (mActive.isEmpty() || index == mCurrent)
        return;
    index = std::clamp(index, 0, int(mActive.size()) - 1);
    // Starts from what is drawn now, so a change during a change does not jump.
    for (int i = 0; i < mActive.size(); ++i)
        mFrom[i] = activeness(i);
    // mFrom has to be complete before this point: activeness reads the old mActive and the running
    // animation, and both are replaced below.
    mCurrent = index;
    for (int i = 0; i < mActive.size(); ++i)
        mActive[i] = i == index ? 1.0 : 0.0;
    mAnimation->stop();
    mAnimation->start();
}

qreal CatalogBannerDots::activeness(int index) const {
    if (index < 0 || index >= mActive.size())
        return 0;
    if (mAnimation->state() != QAbstractAnimation::Running)
        return mActive.at(index);
    const qreal t = mAnimation->currentValue().toReal();
    return mFrom.at(index) + (mActive.at(index) - mFrom.at(index)) * t;
}

QSize CatalogBannerDots::sizeHint() const {
    // The extra 2 is what the current dot has over a small one, 8 - 6. Five dots need 5 * 12 + 2 =
    // 62.
    const qreal width = mActive.size() * (kBannerDotSmall + 2 * kBannerDotSpace) + (mActive.isEmpty() ? 0 : 2);
    return QSize(int(std::ceil(width)), int(kBannerDotLarge));
}

void CatalogBannerDots::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    const QColor idle = withOpacity(palette.textTertiary, 0.35);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QList<qreal> sizes;
    qreal total = 0;
    for (int i = 0; i < mActive.size(); ++i) {
        // A dot halfway through a change is 7 wide. The activeness values add up to 1 during a
        // change too, so the row keeps its total width while one dot grows and another shrinks.
        sizes << kBannerDotSmall + (kBannerDotLarge - kBannerDotSmall) * activeness(i);
        total += sizes.last() + 2 * kBannerDotSpace;
    }
    qreal x = (width() - total) / 2;
    const qreal cy = height() / 2.0;
    for (int i = 0; i < sizes.size(); ++i) {
        const qreal a = activeness(i);
        QColor colour;
        colour.setRgbF(idle.redF() + (palette.accent.redF() - idle.redF()) * a,
                       idle.greenF() + (palette.accent.greenF() - idle.greenF()) * a,
                       idle.blueF() + (palette.accent.blueF() - idle.blueF()) * a,
                       idle.alphaF() + (palette.accent.alphaF() - idle.alphaF()) * a);
        p.setBrush(colour);
        const qreal d = sizes.at(i);
        p.drawEllipse(QRectF(x + kBannerDotSpace, cy - d / 2, d, d));
        x += d + 2 * kBannerDotSpace;
    }
}

// --- CatalogBannerCarousel ---

CatalogBannerCarousel::CatalogBannerCarousel(QList<CatalogBannerSlide> slides,
                                             std::chrono::milliseconds autoAdvanceInterval, QWidget *parent)
    : QWidget(parent), mInterval(autoAdvanceInterval), mContent(new QWidget(this)),
      mPageView(new CatalogBannerPageView), mDots(new CatalogBannerDots) {
    setObjectName(QStringLiteral("catalogBannerCarousel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(mContent);
    auto *column = new QVBoxLayout(mContent);
    column->setContentsMargins(0, 0, 0, kBottomGap);
    column->setSpacing(kDotsGap);
    column->addWidget(mPageView);
    column->addWidget(mDots, 0, Qt::AlignHCenter);

    connect(mPageView, &CatalogBannerPageView::pageChanged, this, &CatalogBannerCarousel::onPageChanged);
    connect(mPageView, &CatalogBannerPageView::dragStarted, this, &CatalogBannerCarousel::onDragStarted);
    connect(mPageView, &CatalogBannerPageView::movementEnded, this, &CatalogBannerCarousel::onMovementEnded);
    // Each change of offset may bring another page into view, so the slide views are created from
    // here while the pages move.
    connect(mPageView, &CatalogBannerPageView::offsetChanged, this, &CatalogBannerCarousel::fillPages);

    mSlides = std::move(slides);
    for (const CatalogBannerSlide &slide : std::as_const(mSlides)) {
        // Slides without an image get no page. Page indices therefore refer to mShown and not to
        // mSlides.
        if (slide.hasImage())
            mShown.append(slide);
    }
    rebuildPages();
    scheduleAutoAdvance();
}

CatalogBannerCarousel::~CatalogBannerCarousel() { cancelAutoAdvance(); }

void CatalogBannerCarousel::setSlides(QList<CatalogBannerSlide> slides) {
    mSlides = std::move(slides);
    QList<CatalogBannerSlide> shown;
    for (const CatalogBannerSlide &slide : std::as_const(mSlides)) {
        if (slide.hasImage())
            shown.append(slide);
    }
    const bool countChanged = shown.size() != mShown.size();
    if (!countChanged) {
        // Same number of pages: page and timer stay; the pages with a view show the new slides.
        mShown = std::move(shown);
        // A page without a view needs nothing here: fillPages later builds its view from the new
        // mShown.
        for (int i = 0; i < mSlideViews.size(); ++i) {
            if (CatalogBannerSlideView *view = mSlideViews.at(i))
                view->setSlide(mShown.at(i));
        }
        updateHeight();
        return;
    }
    mShown = std::move(shown);
    // Back to the first page, without animation.
    mCurrentIndex = 0;
    // resetPages does not emit pageChanged, so the index is set by hand above, before the new
    // slide views are built with it.
    rebuildPages();
    refreshPages();
    scheduleAutoAdvance();
}

QList<CatalogBannerSlideView *> CatalogBannerCarousel::slideViews() const {
    QList<CatalogBannerSlideView *> views;
    for (CatalogBannerSlideView *view : mSlideViews) {
        if (view)
            views << view;
    }
    return views;
}

void CatalogBannerCarousel::rebuildPages() {
    // The old views are dropped from the list before resetPages schedules their deletion, since
    // these are plain pointers and would be left dangling.
    mSlideViews = QList<CatalogBannerSlideView *>(mShown.size(), nullptr);
    mPageView->resetPages(int(mShown.size()), kSidePadding);
    fillPages();
    // The count goes first: setCurrent does nothing while there are no dots and otherwise clamps
    // to the present count.
    mDots->setCount(int(mShown.size()));
    mDots->setCurrent(mCurrentIndex);
    mDots->setVisible(mShown.size() > 1);
    mContent->setVisible(!mShown.isEmpty());
    updateHeight();
}

// Gives the pages in view a slide view, and at rest their neighbours; at rest the others go.
void CatalogBannerCarousel::fillPages() {
    const int count = int(mShown.size());
    if (count == 0 || mSlideViews.size() != count)
        return;
    const auto [first, last] = mPageView->visibleSpan();
    // While the pages move, views are only added. Removal waits for rest, because the page a drag
    // began on delivers the mouse events even after it has left the view.
    const bool resting = !mPageView->isDragging() && !mPageView->animation();
    int from = first;
    int to = last;
    if (resting) {
        from = std::max(0, first - kPagesAround);
        to = std::min(count - 1, last + kPagesAround);
    }
    // The automatic turn goes from the last page to the first.
    const bool wrapTarget = resting && to == count - 1;
    // With kPagesAround at 1 and six pages, resting on page 2 keeps pages 1 to 3, and resting on
    // page 5 keeps 4, 5 and 0.
    const auto wanted = [&](int i) { return (i >= from && i <= to) || (wrapTarget && i == 0); };
    for (int i = 0; i < count; ++i) {
        if (!wanted(i) || mSlideViews.at(i))
            continue;
        auto *view = new CatalogBannerSlideView(mShown.at(i), i == mCurrentIndex, mCurrentIndex);
        mSlideViews[i] = view;
        mPageView->setPageAt(i, view);
    }
    if (!resting)
        return;
    for (int i = 0; i < count; ++i) {
        if (mSlideViews.at(i) && !wanted(i)) {
            // mSlideViews and the page view's slots must change together: clearPageAt deletes the
            // view, and a pointer left here would also stop fillPages from building it again.
            mSlideViews[i] = nullptr;
            mPageView->clearPageAt(i);
        }
    }
}

void CatalogBannerCarousel::refreshPages() {
    // Focus moves on only if it was already inside the carousel, so an automatic turn does not
    // take it from another widget.
    const bool focused = isAncestorOf(QApplication::focusWidget());
    for (int i = 0; i < mSlideViews.size(); ++i) {
        if (CatalogBannerSlideView *view = mSlideViews.at(i))
            view->setActive(i == mCurrentIndex, mCurrentIndex);
    }
    mDots->setCurrent(mCurrentIndex);
    // The keyboard's focus goes with the page it turned to.
    if (CatalogBannerSlideView *shown = mSlideViews.value(mCurrentIndex);
        focused && shown && shown->focusPolicy() != Qt::NoFocus && QApplication::focusWidget() != shown)
        shown->setFocus(Qt::OtherFocusReason);
}

void CatalogBannerCarousel::keyPressEvent(QKeyEvent *event) {
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    const int count = int(mShown.size());
    // With one slide, a modifier held or any other key, the event goes to the base class and can
    // reach the parent.
    if (step == 0 || count <= 1 || event->modifiers() != Qt::NoModifier || !mPageView->isAttached()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Adding count keeps the left operand from going negative: Left on page 0 of 5 gives (0 - 1 +
    // 5) % 5 = 4.
    mPageView->animateToPage((mCurrentIndex + step + count) % count, kTurnMs, kBannerTurnCurve.toEasingCurve());
}

double CatalogBannerCarousel::firstRatio() const {
    // The first shown slide sets the ratio for the whole carousel, so the height stays put while
    // pages turn. A ratio that is not positive falls back to 2.5.
    return !mShown.isEmpty() && mShown.first().aspectRatio > 0 ? mShown.first().aspectRatio : 2.5;
}

int CatalogBannerCarousel::pageHeightFor(int width) const {
    if (mShown.isEmpty())
        return 0;
    // A width of 400 at ratio 2.5 gives 160; wide windows stop at kMaxPageHeight.
    return std::clamp(int(std::lround(width / firstRatio())), 0, kMaxPageHeight);
}

int CatalogBannerCarousel::totalHeightFor(int width) const {
    if (mShown.isEmpty())
        return 0;
    // The dots are hidden for a single slide, so neither they nor their gap may take up height.
    const int dots = mShown.size() > 1 ? kDotsGap + mDots->sizeHint().height() : 0;
    return pageHeightFor(width) + dots + kBottomGap;
}

void CatalogBannerCarousel::updateHeight() {
    if (!mShown.isEmpty()) {
        const int pageHeight = pageHeightFor(width());
        mPageView->setFixedHeight(pageHeight);
        // At the cap the pages keep their ratio: narrower than the feed, centred in it.
        const int pageWidth = std::min(width(), int(std::lround(pageHeight * firstRatio())) + 2 * kSidePadding);
        // If the cap were 200 and the side padding 10, a width of 1000 at ratio 2.5 would give
        // pages of 500 + 20 = 520 and margins of 240 on both sides.
        const int side = pageHeight >= kMaxPageHeight ? std::max(0, (width() - pageWidth) / 2) : 0;
        const QMargins margins(side, 0, side, kBottomGap);
        if (mContent->layout()->contentsMargins() != margins)
            mContent->layout()->setContentsMargins(margins);
    }
    // Without slides the height is 0 and the carousel takes no room in the feed.
    const int h = totalHeightFor(width());
    if (minimumHeight() != h || maximumHeight() != h)
        setFixedHeight(h);
}

int CatalogBannerCarousel::heightForWidth(int width) const { return totalHeightFor(width); }

QSize CatalogBannerCarousel::sizeHint() const { return QSize(QWidget::sizeHint().width(), totalHeightFor(width())); }

QSize CatalogBannerCarousel::minimumSizeHint() const { return QSize(0, totalHeightFor(width())); }

void CatalogBannerCarousel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateHeight();
}

void CatalogBannerCarousel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // updateHeight changes the height, which leads back here; reacting to the width alone ends
    // that cycle.
    if (event->size().width() != event->oldSize().width())
        updateHeight();
}

void CatalogBannerCarousel::cancelAutoAdvance() {
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer.reset();
}

void CatalogBannerCarousel::scheduleAutoAdvance() {
    // Cancelling first keeps a single timer alive and restarts the full interval, so a page just
    // reached is shown for that long.
    cancelAutoAdvance();
    if (mShown.size() > 1)
        armTick();
}

void CatalogBannerCarousel::armTick() {
    mTimer = AppClock::singleShot(mInterval.count(), this, [this] {
        // Periodic: the next tick is due one interval after this one.
        armTick();
        // Runs after the next tick is armed: a turn skipped by the checks in advanceAuto is tried
        // again one interval later, and any rescheduling during the turn replaces the armed timer
        // instead of adding a second one.
        advanceAuto();
    });
}

void CatalogBannerCarousel::advanceAuto() {
    // Not under a keyboard user reading the shown slide.
    if (!isMounted(this) || mUserDragging || !mPageView->isAttached() || mShown.size() <= 1 ||
        isAncestorOf(QApplication::focusWidget()))
        return;
    // After the last page the index wraps, (4 + 1) % 5 = 0, and the pages run back through the
    // ones between.
    const int next = (mCurrentIndex + 1) % int(mShown.size());
    mPageView->animateToPage(next, kTurnMs, kBannerTurnCurve.toEasingCurve());
}

void CatalogBannerCarousel::onPageChanged(int page) {
    mCurrentIndex = page;
    refreshPages();
    // This also arms the timer when a drag crosses into another page. mUserDragging then keeps the
    // tick from turning the page under the user's finger.
    scheduleAutoAdvance();
}

void CatalogBannerCarousel::onDragStarted() {
    mUserDragging = true;
    cancelAutoAdvance();
}

void CatalogBannerCarousel::onMovementEnded() {
    // Comes after the settling animation and not at the release, so the automatic turn waits until
    // the page is in place.
    mUserDragging = false;
    scheduleAutoAdvance();
}

// --- CatalogBannerStatic ---

CatalogBannerStatic::CatalogBannerStatic(CatalogBannerSlide slide, QWidget *parent)
    : QWidget(parent), mView(new CatalogBannerSlideView(std::move(slide), true, 0, this)) {
    setObjectName(QStringLiteral("catalogBannerStatic"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateHeight();
}

void CatalogBannerStatic::setSlide(CatalogBannerSlide slide) {
    mView->setSlide(std::move(slide));
    updateHeight();
}

bool CatalogBannerStatic::hasHeightForWidth() const { return true; }

int CatalogBannerStatic::heightForWidth(int width) const {
    // The gap belongs to the banner's height only while there is an image; without one the widget
    // collapses to 0.
    return mView->slide().hasImage() ? mView->heightForWidth(width) + CatalogBannerCarousel::kBottomGap : 0;
}

QSize CatalogBannerStatic::sizeHint() const {
    const int w = mView->sizeHint().width();
    return QSize(w, heightForWidth(w));
}

void CatalogBannerStatic::resizeEvent(QResizeEvent *) { updateHeight(); }

void CatalogBannerStatic::updateHeight() {
    const bool shown = mView->slide().hasImage();
    mView->setVisible(shown);
    const int h = heightForWidth(width());
    // setFixedHeight leads back through resizeEvent to this method, and the comparison ends the
    // cycle. The minimum is checked too, since the height can already match by chance without
    // being fixed.
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
    // The view gets its own height without the bottom gap, which stays empty below it.
    if (shown)
        mView->setGeometry(0, 0, width(), mView->heightForWidth(width()));
}

#include "moc_catalog_banner_carousel.cpp"
