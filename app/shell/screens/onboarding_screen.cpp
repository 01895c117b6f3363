/*
 * Runs the introduction a user swipes or taps through before the main shell opens. The pager owns
 * the motion: a finished drag and the primary button both go through animateToPage, and settle
 * then emits pageSettled. The screen changes its page number, indicators, button text and spoken
 * description on that signal, so they follow the page at rest and not the moving row. Skip, or the
 * primary button on the last page, starts finish(), a coroutine that stores the seen flag first
 * and leaves the screen usable if storing fails.
 */
#include "shell/screens/onboarding_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "data/onboarding_seen_store.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "haptics/app_haptics.h"
#include "navigation/app_shell_service.h"
#include "navigation/shell_routes.h"
#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "utils/errors.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <cmath>
#include <exception>

namespace {

constexpr int kOnboardingIconSize = 64;
constexpr int kIconPadding = 24;
// A release after a drag of this share of the width moves on to the neighbour page.
constexpr qreal kFlipShare = 0.2;

// The control points mirror each other (0.58 is 1 - 0.42), so a slide starts as gently as it
// stops.
const CubicBezierCurve kPageCurve{0.42, 0.0, 0.58, 1.0};

// Returns a page without a parent; OnboardingPager::addPage takes it over. The equal stretches
// above and below keep the icon and texts in the vertical middle at any height.
QWidget *onboardingPage(const OnboardingScreen::PageData &data) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("onboardingPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    column->addStretch(1);
    // The icon in its soft accent circle.
    auto *icon = new KitIcon(data.icon, kOnboardingIconSize, KitColor::Accent);
    icon->setBackdrop(KitColor::Accent, 0.10, kIconPadding);
    icon->setObjectName(QStringLiteral("onboardingIcon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    auto *title = new KitLabel(data.title, KitLabel::style(FontRole::Text, 24, 700, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(12);
    auto *body = new KitLabel(data.body, KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary, 1.5));
    body->setObjectName(QStringLiteral("onboardingBody"));
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addStretch(1);
    return page;
}

} // namespace

const QList<OnboardingScreen::PageData> &OnboardingScreen::pages() {
    // Built on the first call and shared from then on. The indicator count, the last-page test and
    // the "n of m" in slideText derive from this list, so a slide is added or removed here alone.
    static const QList<PageData> p = {
        {AppIcon::VerifiedShield, QStringLiteral("Проверенные провайдеры"),
         QStringLiteral("Сравнивайте условия, географию и ограничения в одном каталоге.")},
        {AppIcon::Sliders, QStringLiteral("Гибкие фильтры"),
         QStringLiteral("Подбирайте тариф по сроку, трафику, локации и важным параметрам.")},
        {AppIcon::HeartOutline, QStringLiteral("Избранное и отзывы"),
         QStringLiteral("Сохраняйте подходящие варианты и возвращайтесь к ним позже.")},
        {AppIcon::Sparkles, QStringLiteral("Мастер подбора VPN"),
         QStringLiteral("Ответьте на несколько вопросов — получите топ-3 провайдера и сравнение тарифов.")},
        {AppIcon::Chat, QStringLiteral("Поддержка в приложении"),
         QStringLiteral("Чат с провайдером по тарифу и заказу. ThePelora — для споров и вопросов по работе приложения.")},
    };
    return p;
}

OnboardingScreen::OnboardingScreen(QWidget *parent)
    : QWidget(parent), mPager(new OnboardingPager), mIndicators(new OnboardingPageIndicators(int(pages().size()))),
      mPrimary(new KitButton({}, KitButton::Variant::Filled)),
      mSkip(new KitButton(QStringLiteral("Пропустить"), KitButton::Variant::Text)) {
    setObjectName(QStringLiteral("onboardingScreen"));
    repaintOnThemeChange(this);

    mSkip->setObjectName(QStringLiteral("onboardingSkip"));
    mSkip->setLabelColor(KitColor::TextSecondary);
    mSkip->setLabelFont(AppTypography::font(FontRole::Text, 15));
    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 0);
    top->addStretch(1);
    top->addWidget(mSkip);

    for (const PageData &data : pages())
        mPager->addPage(onboardingPage(data));

    mPrimary->setObjectName(QStringLiteral("onboardingPrimary"));
    mPrimary->setButtonSize(KitButton::Size::Large);
    mPrimary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(32, 24, 32, 48);
    bottom->setSpacing(0);
    bottom->addWidget(mIndicators, 0, Qt::AlignHCenter);
    bottom->addSpacing(32);
    bottom->addWidget(mPrimary);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The buttons, pager and indicators were created without a parent; joining the screen's own
    // layout makes them its children, deleted with it.
    column->addLayout(top);
    column->addWidget(mPager, 1);
    column->addLayout(bottom);

    connect(mSkip, &QAbstractButton::clicked, this, [this] { runGuarded(this, "onboarding finish", finish()); });
    connect(mPrimary, &QAbstractButton::clicked, this, &OnboardingScreen::onPrimary);
    connect(mPager, &OnboardingPager::pageSettled, this, &OnboardingScreen::onPageSettled);
    // The pager emits nothing until something moves, so this call gives the primary button its
    // first text and description. The page is already 0, so nothing is announced.
    onPageSettled(0);
}

// mCurrentPage changes when a page settles, so a second tap during the slide from 0 to 1 aims at
// page 1 again and does not skip ahead.
void OnboardingScreen::onPrimary() {
    if (mCurrentPage == pages().size() - 1) {
        runGuarded(this, "onboarding finish", finish());
        return;
    }
    runGuarded(this, "AppHaptics.uiPrimaryTap", AppHaptics::uiPrimaryTap());
    mPager->animateToPage(mCurrentPage + 1);
}

void OnboardingScreen::onPageSettled(int page) {
    // A drag that springs back settles on the same page; comparing before the assignment keeps
    // that slide from being announced again.
    const bool changed = page != mCurrentPage;
    mCurrentPage = page;
    mIndicators->setCurrent(page);
    mPrimary->setText(page == pages().size() - 1 ? QStringLiteral("Начать") : QStringLiteral("Далее"));
    // The slide is a picture and two texts no Tab reaches: the button that turns it reads it,
    // and a new slide is said as it settles.
    mPrimary->setAccessibleDescription(slideText(page));
    if (changed && isVisible())
        ScreenReader::announce(this, slideText(page));
}

// The page must be a valid index into pages(). Page 0 of five gives "1 из 5." and then the title
// and body, which go in through one arg() call, so a percent sign in the title is not taken for a
// place to fill.
QString OnboardingScreen::slideText(int page) {
    const PageData &data = pages().at(page);
    return QStringLiteral("%1 из %2. %3. %4").arg(page + 1).arg(pages().size()).arg(data.title, data.body);
}

void OnboardingScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The first slide, once: the window's name alone says nothing of what this screen is.
    if (!mFirstSlideSaid) {
        mFirstSlideSaid = true;
        ScreenReader::announce(this, slideText(mCurrentPage));
    }
}

// Order matters: the flag is stored, the catalogue tab chosen, a waiting link applied, and then
// the route is replaced. A failed store ends the run before the tab changes, while a failed link
// is logged and the shell still opens.
QCoro::Task<> OnboardingScreen::finish() {
    // A second call during a running finish returns here; the flag is set before the first
    // co_await, so two runs cannot overlap.
    if (mFinishing)
        co_return;
    setFinishing(true);
    runGuarded(this, "AppHaptics.uiPrimaryTap", AppHaptics::uiPrimaryTap());
    // The widget can be destroyed while the coroutine is suspended, so members are touched after a
    // co_await only once this guard has been checked.
    WidgetGuard guard(this);
    try {
        co_await OnboardingSeenStore::markSeen();
    } catch (const std::exception &e) {
        // Nothing else happens: the screen stays and can be finished again.
        qWarning().noquote() << "onboarding: the seen flag was not stored:" << describeException(e);
        if (guard)
            setFinishing(false);
        co_return;
    }
    // From here to the next guard check only shared services are used, so the tab and the link are
    // handled even if the screen is already gone.
    AppShellService::instance().setTab(AppShellService::CatalogTab);
    try {
        co_await CatalogDeepLinkHandler::instance().flushPendingIfAny();
    } catch (const std::exception &e) {
        // A link that cannot be applied must not keep the user on onboarding.
        qWarning().noquote() << "onboarding: the pending link was not applied:" << describeException(e);
    }
    if (!guard)
        co_return;
    // mFinishing stays set on success, so the buttons remain disabled while the main shell takes
    // over.
    RouteTable::openRemovingAll(this, ShellRoutes::kMainShell.name());
}

void OnboardingScreen::setFinishing(bool finishing) {
    mFinishing = finishing;
    mPrimary->setEnabled(!finishing);
    mSkip->setEnabled(!finishing);
}

void OnboardingScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

// Pager

OnboardingPager::OnboardingPager(QWidget *parent) : QWidget(parent), mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("onboardingPager"));
    mAnimation->setDuration(kAnimationMs);
    mAnimation->setEasingCurve(kPageCurve.toEasingCurve());
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPosition(v.toReal()); });
    // Settling on mTarget puts the row on a whole page number whatever the last animated value
    // was.
    connect(mAnimation, &QVariantAnimation::finished, this, [this] { settle(mTarget); });
}

// The pager becomes the page's parent and owner, and setPosition places the page at once. Pages
// become visible together with the pager, so add them before it is shown.
void OnboardingPager::addPage(QWidget *page) {
    page->setParent(this);
    mPages.append(page);
    setPosition(mPosition);
}

bool OnboardingPager::isAnimating() const { return mAnimation->state() == QAbstractAnimation::Running; }

void OnboardingPager::animateToPage(int index) {
    // With no pages the upper bound would be -1; the inner max keeps it at 0, because std::clamp
    // needs a range that is not reversed.
    index = std::clamp(index, 0, std::max(0, pageCount() - 1));
    mTarget = index;
    // stop() does not emit finished, so the interrupted slide reports no page; the new one starts
    // from wherever the row is now.
    mAnimation->stop();
    // There is no distance to animate, but settling still snaps away the rounding error and emits
    // pageSettled, as a real slide would.
    if (std::abs(mPosition - index) < 1e-9) {
        settle(index);
        return;
    }
    mAnimation->setStartValue(mPosition);
    mAnimation->setEndValue(qreal(index));
    mAnimation->start();
}

// Position and page are updated before the signal, so a slot that reads page() or position() sees
// the new values. The signal is emitted even when the page has not changed.
void OnboardingPager::settle(int index) {
    setPosition(index);
    mPage = index;
    Q_EMIT pageSettled(index);
}

// Lays the pages side by side, shifted by the position. At position 1.25 and width 400, page 1
// starts at x -100 and page 2 at 300.
void OnboardingPager::setPosition(qreal position) {
    mPosition = position;
    const int w = width();
    for (int i = 0; i < mPages.size(); ++i)
        mPages[i]->setGeometry(int(std::lround((i - position) * w)), 0, w, height());
}

// The position is kept in pages and not in pixels, so placing the row again for the new width
// keeps the same slide in view, even in the middle of an animation.
void OnboardingPager::resizeEvent(QResizeEvent *) { setPosition(mPosition); }

void OnboardingPager::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A press just records where it began. A running slide goes on until the pointer has moved far
    // enough to count as a drag.
    mPressed = true;
    mDragging = false;
    mPressPos = event->position();
    mPressPosition = mPosition;
}

void OnboardingPager::mouseMoveEvent(QMouseEvent *event) {
    // The width divides the distance below, so an empty pager must not get that far.
    if (!mPressed || width() <= 0)
        return;
    const qreal dx = event->position().x() - mPressPos.x();
    if (!mDragging && std::abs(dx) < QApplication::startDragDistance())
        return;
    if (!mDragging) {
        mDragging = true;
        mAnimation->stop();
    }
    // Moving left makes dx negative and raises the position: from page 1 on a pager 400 wide, a
    // drag of -100 gives 1.25. The clamp stops the row at the first and last page.
    setPosition(std::clamp(mPressPosition - dx / width(), 0.0, qreal(std::max(0, pageCount() - 1))));
}

void OnboardingPager::mouseReleaseEvent(QMouseEvent *event) {
    if (!mPressed || event->button() != Qt::LeftButton)
        return;
    mPressed = false;
    // A click that did not become a drag leaves the row, and any slide still running, alone.
    if (!mDragging)
        return;
    mDragging = false;
    // A drag from page 1 to 1.25 moved more than 0.2, so ceil picks page 2 where rounding would
    // fall back to 1. At 1.15 rounding decides and the row returns to 1.
    const qreal moved = mPosition - mPressPosition;
    int target = int(std::lround(mPosition));
    if (moved > kFlipShare)
        target = int(std::ceil(mPosition));
    else if (moved < -kFlipShare)
        target = int(std::floor(mPosition));
    animateToPage(target);
}

// Indicators

namespace {
constexpr int kDotHeight = 8;
constexpr int kDotWidth = 8;
constexpr int kActiveWidth = 24;
constexpr int kDotMargin = 4;
} // namespace

OnboardingPageIndicators::OnboardingPageIndicators(int count, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingIndicators"));
    repaintOnThemeChange(this);
    for (int i = 0; i < count; ++i) {
        // Bar 0 starts fully active to match mCurrent, so the row looks right before setCurrent is
        // first called.
        mActive.append(i == 0 ? 1.0 : 0.0);
        auto *a = new QVariantAnimation(this);
        a->setDuration(kAnimationMs);
        connect(a, &QVariantAnimation::valueChanged, this, [this, i](const QVariant &v) {
            mActive[i] = v.toReal();
            update();
        });
        mAnimations.append(a);
    }
    // This must follow the loop, because sizeHint counts the entries of mActive.
    setFixedSize(sizeHint());
}

// Room for one wide bar and the rest as dots, with margins. Five indicators need 4 * 16 + 24 + 8 =
// 96 pixels, and a change of page keeps that sum, as one bar shrinks while the other grows.
QSize OnboardingPageIndicators::sizeHint() const {
    const int n = int(mActive.size());
    return QSize(std::max(0, n - 1) * (kDotWidth + 2 * kDotMargin) + kActiveWidth + 2 * kDotMargin, kDotHeight);
}

void OnboardingPageIndicators::setCurrent(int index) {
    mCurrent = index;
    for (int i = 0; i < mActive.size(); ++i) {
        const qreal target = i == index ? 1.0 : 0.0;
        QVariantAnimation *a = mAnimations[i];
        // A running bar is judged by where it is heading and a resting one by where it stands.
        // Going from page 0 to 1 therefore starts bars 0 and 1 and leaves the others still.
        if (a->state() == QAbstractAnimation::Running ? a->endValue().toReal() == target : mActive[i] == target)
            continue;
        a->stop();
        // Starting from the present value lets a bar that is turned round halfway go back without
        // a jump.
        a->setStartValue(mActive[i]);
        a->setEndValue(target);
        a->start();
    }
}

void OnboardingPageIndicators::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor inactive = withOpacity(pal.textTertiary, 0.30);
    qreal x = 0;
    for (qreal t : std::as_const(mActive)) {
        // Halfway through a change, t is 0.5 and the bar is 8 + 16 * 0.5 = 16 pixels wide.
        const qreal w = kDotWidth + (kActiveWidth - kDotWidth) * t;
        // Alpha is blended along with the colour, because the inactive bar is translucent and
        // would otherwise jump in opacity.
        const QColor c = QColor::fromRgbF(inactive.redF() + (pal.accent.redF() - inactive.redF()) * t,
                                          inactive.greenF() + (pal.accent.greenF() - inactive.greenF()) * t,
                                          inactive.blueF() + (pal.accent.blueF() - inactive.blueF()) * t,
                                          inactive.alphaF() + (pal.accent.alphaF() - inactive.alphaF()) * t);
        paintRoundedRect(p, QRectF(x + kDotMargin, 0, w, kDotHeight), kDotHeight / 2.0, c);
        x += w + 2 * kDotMargin;
    }
}

#include "moc_onboarding_screen.cpp"
