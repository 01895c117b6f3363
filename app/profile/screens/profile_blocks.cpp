/*
 * Provides the building blocks of the profile tab: headers for guests and signed-in users, cards,
 * the theme selector, the haptics switch, the favourites and the about card. The signed-in header
 * and the theme selector follow shared state: each takes it once on construction and again on
 * every change signal. Choices by the user run the other way, through coroutines that first play a
 * haptic, then store the setting, and report a refusal in the message bar. Widgets can be
 * destroyed while such a coroutine waits, so it checks a guard before it touches them again.
 */
#include "profile/screens/profile_blocks.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "net/user_failure_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/auth_screen.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "haptics/app_haptics.h"
#include "profile/screens/settings_cards.h"
#include "catalog/widgets/favorite_provider_tile.h"
#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

namespace {

// A setting the disk refused: why, in the window's message bar.
QString refusedSettingText(const std::exception &error) {
    return userFailureText(error, QStringLiteral("Настройка не сохранена. Попробуйте ещё раз."));
}

void tellRefusedSetting(QWidget *context, const QString &why) {
    MessageBarOptions options;
    options.error = true;
    MessageBar::show(context, why, options);
}

constexpr int kProfileBandInset = 16;
constexpr qreal kProfileHairline = 0.5;
constexpr qreal kProfileBadgeTint = 0.15;
constexpr qreal kProfileThemeTint = 0.10;
constexpr qreal kProfileThemeTileRadius = 10;
constexpr int kProfileLogoEdge = 40;
constexpr qreal kProfileLogoRadius = 10;
const char *const kProfileLogoImage = ":/assets/branding/auth_logo.png";

// Section titles: small capitals, spaced out.
KitTextStyle profileSectionTitleStyle(KitColor color) {
    const KitTextStyle base = KitLabel::style(FontRole::Text, 12, 700, color);
    // A style is a function of the palette, so the spacing cannot be set once up front. The
    // wrapper adds it each time the style is resolved and leaves the base style as it is.
    return [base](const AppPalette &p) {
        TextStyle s = base(p);
        s.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return s;
    };
}

QColor profileBlend(const QColor &from, const QColor &to, qreal amount) {
    // Linear interpolation for each channel, alpha included: from 0.2 to 0.8 with amount 0.25
    // gives 0.35. Amount 0 returns the first colour and 1 the second.
    const auto mix = [amount](float a, float b) { return a + (b - a) * float(amount); };
    QColor c;
    c.setRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
              mix(from.alphaF(), to.alphaF()));
    return c;
}

QVBoxLayout *profileColumn(int spacing) {
    // Created without a parent. The caller has to add it to another layout or set it on a widget,
    // which then owns it.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The application's logo, its corners cut round.
class ProfileLogo : public QWidget {
public:
    ProfileLogo() : mImage(QString::fromLatin1(kProfileLogoImage)) {
        setObjectName(QStringLiteral("profileAboutLogo"));
        setFixedSize(kProfileLogoEdge, kProfileLogoEdge);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kProfileLogoRadius, kProfileLogoRadius);
        p.setClipPath(clip);
        // If the image cannot be loaded, an accent square with the same round corners keeps the
        // logo's place.
        if (mImage.isNull())
            p.fillRect(rect(), AppPalette::of(this).accent);
        else
            p.drawPixmap(rect(), mImage);
    }

private:
    QPixmap mImage;
};

} // namespace

// The count after a section's title.
class ProfileCountPill : public QWidget {
public:
    ProfileCountPill() {
        setObjectName(QStringLiteral("profileSectionBadge"));
        repaintOnThemeChange(this);
        // Hidden until setBadge() gets a value, since a section without a count shows no pill at
        // all.
        hide();
    }

    QString text() const { return mText; }
    void setText(const QString &text) {
        mText = text;
        // The width depends on the text, so the layout has to ask for the size again; a repaint
        // alone would squeeze a longer number into the old width.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // Seven pixels of room on each side, but never narrower than high. A text 20 wide gives 34
        // x 18; one 3 wide gives 18 x 18, which the corner radius of 9 turns into a circle.
        return QSize(std::max(18, fm.horizontalAdvance(mText) + 14), 18);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        paintRoundedRect(p, box, box.height() / 2, withOpacity(pal.accent, kProfileBadgeTint));
        p.setPen(pal.accent);
        p.setFont(font());
        p.drawText(box, Qt::AlignCenter, mText);
    }

private:
    // Hides QWidget::font() within this class, so that measuring and painting use the same font;
    // with different ones the number could outgrow its pill.
    QFont font() const { return AppTypography::font(FontRole::Text, 11, 700); }

    QString mText;
};

// ProfileSectionHeader

ProfileSectionHeader::ProfileSectionHeader(uint icon, const QString &title, bool danger, QWidget *parent)
    : QWidget(parent), mDanger(danger),
      mIcon(new KitIcon(icon, 14, danger ? KitColor::Error : KitColor::TextSecondary)),
      mTitle(new KitLabel(title.toUpper(), profileSectionTitleStyle(danger ? KitColor::Error : KitColor::TextSecondary))),
      mBadge(new ProfileCountPill) {
    mTitle->setObjectName(QStringLiteral("profileSectionTitle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    row->addWidget(mIcon);
    row->addWidget(mTitle);
    row->addSpacing(2);
    row->addWidget(mBadge);
    row->addStretch(1);
}

// This is the text as displayed, upper-cased by the constructor, and not the title that was passed
// in.
QString ProfileSectionHeader::title() const { return mTitle->plainText(); }

QColor ProfileSectionHeader::contentColor() const { return mTitle->textColor(); }

void ProfileSectionHeader::setBadge(const std::optional<QString> &badge) {
    mBadge->setText(badge.value_or(QString()));
    mBadge->setVisible(badge.has_value());
}

std::optional<QString> ProfileSectionHeader::badge() const {
    // Tests the explicit hidden flag rather than isVisible(), which is also false while a parent
    // has not been shown yet. The badge can therefore be read before the page appears.
    if (mBadge->isHidden())
        return std::nullopt;
    return mBadge->text();
}

// ProfileHeaderBand

ProfileHeaderBand::ProfileHeaderBand(QWidget *parent) : QWidget(parent), mContent(new QVBoxLayout(this)) {
    repaintOnThemeChange(this);
    // The safe area is added to the top margin only, so the surface colour still fills the area
    // behind it. It is read once, on construction.
    const int top = kProfileBandInset + CatalogTabHeader::topSafeAreaInset(this);
    mContent->setContentsMargins(kProfileBandInset, top, kProfileBandInset, kProfileBandInset);
    mContent->setSpacing(0);
}

void ProfileHeaderBand::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(pal.border, kProfileHairline);
    p.setPen(pen);
    // A pen is centred on its line, so half its width is kept inside the band. At a height of 100
    // the line runs at 99.75 and covers 99.5 to 100; drawn at 100, half of it would be clipped.
    const qreal y = height() - kProfileHairline / 2;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

// ProfileGuestHeader

ProfileGuestHeader::ProfileGuestHeader(QWidget *parent) : ProfileHeaderBand(parent) {
    setObjectName(QStringLiteral("profileGuestHeader"));
    auto *placeholder = new KitIcon(AppIcon::Person, 28, KitColor::Accent);
    placeholder->setObjectName(QStringLiteral("profileGuestAvatar"));
    placeholder->setBackdrop(KitColor::Accent, 0.12, 14);
    auto *title = new KitLabel(QStringLiteral("Профиль"), &AppTypography::sheetTitle);
    title->setObjectName(QStringLiteral("profileGuestTitle"));
    auto *line = new KitLabel(QStringLiteral("Войдите, чтобы открыть все функции"), &AppTypography::bodySecondary);
    line->setObjectName(QStringLiteral("profileGuestLine"));
    auto *texts = profileColumn(2);
    texts->addWidget(title);
    texts->addWidget(line);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(placeholder);
    row->addLayout(texts, 1);
    contentLayout()->addLayout(row);
}

// ProfileInitialsAvatar

ProfileInitialsAvatar::ProfileInitialsAvatar(int size, QWidget *parent) : QWidget(parent), mSize(size) {
    setObjectName(QStringLiteral("profileAvatar"));
    setFixedSize(size, size);
    repaintOnThemeChange(this);
}

void ProfileInitialsAvatar::setInitials(const QString &initials) {
    mInitials = initials;
    update();
}

void ProfileInitialsAvatar::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, withOpacity(pal.accent, 0.7));
    fill.setColorAt(1, pal.accent);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
    p.setPen(pal.onAccent);
    // The letters scale with the circle: an avatar of 56 gets a font size of 56 * 0.36 = 20.16.
    p.setFont(AppTypography::font(FontRole::Display, mSize * 0.36, 700));
    p.drawText(box, Qt::AlignCenter, mInitials);
}

// ProfileHeader

ProfileHeader::ProfileHeader(QWidget *parent)
    : ProfileHeaderBand(parent), mAvatar(new ProfileInitialsAvatar(56)),
      mTitle(new KitElidedLabel({}, KitLabel::style(FontRole::Display, 18, 700, KitColor::TextPrimary))),
      mSecondLine(new KitElidedLabel({}, KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary))) {
    setObjectName(QStringLiteral("profileHeader"));
    mTitle->setObjectName(QStringLiteral("profileHeaderTitle"));
    mSecondLine->setObjectName(QStringLiteral("profileHeaderSecondLine"));
    auto *texts = profileColumn(2);
    // The stretches above and below keep the texts centred beside the avatar, also when the second
    // line is hidden and only the title remains.
    texts->addStretch(1);
    texts->addWidget(mTitle);
    texts->addWidget(mSecondLine);
    texts->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(mAvatar);
    row->addLayout(texts, 1);
    contentLayout()->addLayout(row);
    connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, &ProfileHeader::sync);
    // The signal reports only later changes, so the present account has to be taken over here.
    sync();
}

void ProfileHeader::sync() {
    // Reads the whole snapshot again on every change rather than tracking what changed, so title,
    // second line and initials come from the same state.
    mText = profileHeaderText(AuthStateNotifier::instance().snapshot());
    mAvatar->setInitials(mText.initials);
    mTitle->setText(mText.title);
    mSecondLine->setText(mText.secondLine);
    // Hiding the empty line also frees its height; an empty but visible label would keep the title
    // off centre.
    mSecondLine->setVisible(!mText.secondLine.isEmpty());
}

// ProfileGuestAuthCard

ProfileGuestAuthCard::ProfileGuestAuthCard(QWidget *parent)
    : KitCard(Variant::Outlined, parent), mSignIn(new KitButton(QStringLiteral("Войти"), KitButton::Variant::Filled)),
      mRegister(new KitButton(QStringLiteral("Регистрация"), KitButton::Variant::Outlined)) {
    setObjectName(QStringLiteral("profileGuestAuthCard"));
    setCornerRadius(14);
    mSignIn->setObjectName(QStringLiteral("profileSignInButton"));
    mRegister->setObjectName(QStringLiteral("profileRegisterButton"));
    auto *icon = new KitIcon(AppIcon::VerifiedShield, 28, KitColor::Accent);
    auto *title = new KitLabel(QStringLiteral("Войдите в аккаунт"), &AppTypography::stepTitle);
    title->setObjectName(QStringLiteral("profileGuestAuthTitle"));
    auto *line = new KitLabel(QStringLiteral("Избранное, история запросов, синхронизация"), &AppTypography::bodySecondary);
    line->setObjectName(QStringLiteral("profileGuestAuthLine"));
    line->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(mSignIn, 1);
    buttons->addWidget(mRegister, 1);
    contentLayout()->addWidget(icon, 0, Qt::AlignLeft);
    contentLayout()->addWidget(title);
    contentLayout()->addWidget(line);
    contentLayout()->addSpacing(6);
    contentLayout()->addLayout(buttons);
    // A local closure, so both slots below capture it by value; a reference would dangle once the
    // constructor returns.
    const auto open = [this](AuthScreenMode mode) {
        runGuarded(this, QStringLiteral("AuthScreen.open"), AuthScreen::open(this, mode));
    };
    connect(mSignIn, &QAbstractButton::clicked, this, [open] { open(AuthScreenMode::login); });
    connect(mRegister, &QAbstractButton::clicked, this, [open] { open(AuthScreenMode::register_); });
}

// ProfileRestoringCard

ProfileRestoringCard::ProfileRestoringCard(QWidget *parent) : KitCard(Variant::Outlined, parent) {
    setObjectName(QStringLiteral("profileRestoringCard"));
    setCornerRadius(14);
    auto *icon = new KitIcon(AppIcon::VerifiedShield, 28, KitColor::Accent);
    auto *title = new KitLabel(QString::fromUtf8(kTitle), &AppTypography::stepTitle);
    auto *line = new KitLabel(QString::fromUtf8(kLine), &AppTypography::bodySecondary);
    line->setObjectName(QStringLiteral("profileRestoringLine"));
    line->setWordWrap(true);
    contentLayout()->addWidget(icon, 0, Qt::AlignLeft);
    contentLayout()->addWidget(title);
    contentLayout()->addWidget(line);
}

// ProfileThemeTile

ProfileThemeTile::ProfileThemeTile(const ProfileThemeOption &option, bool selected, QWidget *parent)
    : Pressable(parent), mOption(option), mSelected(selected), mAmount(selected ? 1 : 0),
      mFade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("profileThemeTile.") + themeModeName(option.mode));
    setAccessibleName(option.label);
    setAccessibleRole(QAccessible::RadioButton);
    setAccessibleChecked(selected);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
    mFade->setDuration(kFadeMs);
    // mAmount is the share of the selected look, 0 to 1. Both colours are computed from it while
    // painting, so one animated number moves the fill, the icon and the label together.
    connect(mFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        mAmount = value.toReal();
        update();
    });
}

void ProfileThemeTile::setSelected(bool selected) {
    // sync() calls this for each tile on every change of the theme, so an unchanged tile has to
    // return before it restarts its fade.
    if (mSelected == selected)
        return;
    mSelected = selected;
    // Assistive technology learns the new state at once, without waiting for the fade.
    setAccessibleChecked(selected);
    mFade->stop();
    // Starts from the amount now on screen. A tile deselected at 0.6 fades from 0.6 to 0 instead
    // of jumping to 1 first.
    mFade->setStartValue(mAmount);
    mFade->setEndValue(selected ? 1.0 : 0.0);
    mFade->start();
}

QColor ProfileThemeTile::contentColor() const {
    const AppPalette &pal = AppPalette::of(this);
    // The label is small text: the strong accent, which reads on the light tint.
    return profileBlend(pal.textSecondary, pal.accentStrong, mAmount);
}

QColor ProfileThemeTile::fillColor() const {
    // The tint grows with the selection: opacity 0.10 when selected, 0.05 halfway through the
    // fade, and fully transparent when not selected.
    return withOpacity(AppPalette::of(this).accent, kProfileThemeTint * mAmount);
}

QSize ProfileThemeTile::sizeHint() const { return QSize(80, 64); }

void ProfileThemeTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRoundedRect(p, box, kProfileThemeTileRadius, fillColor());
    // Painted over the fill but before the icon and label, so a press does not dim them.
    if (isPressed())
        paintRoundedWash(p, box, kProfileThemeTileRadius, withOpacity(AppPalette::of(this).textPrimary, 0.06));
    const QColor colour = contentColor();
    const qreal glyph = 22;
    // In a tile of 80 x 64 the icon starts at x = 29 and spans 10 to 32 from the top. The label
    // box follows from 38 to 56, with a side margin of 4.
    const QRectF iconBox((box.width() - glyph) / 2, 10, glyph, glyph);
    AppIcons::paint(p, iconBox, mOption.icon, colour);
    p.setPen(colour);
    p.setFont(AppTypography::font(FontRole::Text, 12, 600));
    p.drawText(QRectF(4, iconBox.bottom() + 6, box.width() - 8, 18), Qt::AlignCenter, mOption.label);
}

// ProfileThemeSelector

ProfileThemeSelector::ProfileThemeSelector(AppThemeScope *scope, QWidget *parent)
    : KitCard(Variant::Outlined, parent), mScope(scope) {
    setObjectName(QStringLiteral("profileThemeSelector"));
    // Its options are heard as one choice, named by what they choose.
    KitAccessibleContainers::setRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Тема оформления"));
    setCornerRadius(14);
    contentLayout()->setContentsMargins(8, 8, 8, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const ThemeMode current = scope->themeMode().value();
    for (const ProfileThemeOption &option : profileThemeOptions()) {
        // The current mode is passed to the constructor, so the selected tile appears in its final
        // look without a fade.
        auto *tile = new ProfileThemeTile(option, option.mode == current);
        row->addWidget(tile, 1);
        mTiles << tile;
        const ThemeMode mode = option.mode;
        // A tap does not select the tile itself. It only asks the scope for the mode; the
        // selection moves when the scope signals the change and sync() runs.
        connect(tile, &Pressable::clicked, this, [this, mode] {
            runGuarded(this, QStringLiteral("AppThemeScope.setThemeMode"), choose(mode));
        });
    }
    contentLayout()->addLayout(row);
    connect(&scope->themeMode(), &ObservableBase::changed, this, &ProfileThemeSelector::sync);
}

void ProfileThemeSelector::sync() {
    // The scope can go before the selector does; the tiles then keep their last state.
    if (!mScope)
        return;
    const ThemeMode current = mScope->themeMode().value();
    for (ProfileThemeTile *tile : std::as_const(mTiles))
        tile->setSelected(tile->mode() == current);
}

QCoro::Task<> ProfileThemeSelector::choose(ThemeMode mode) {
    // Only the scope is used after the wait: the mode is set and stored even if the profile
    // has gone meanwhile.
    QPointer<AppThemeScope> scope = mScope;
    // Decides only whether the message about a refusal can still be shown; storing the mode does
    // not depend on it.
    QPointer<ProfileThemeSelector> self(this);
    co_await AppHaptics::themeMatrix(mode);
    // The scope may have gone while the haptic played, so it is tested again before use.
    if (!scope)
        co_return;
    // The new look stays for this run; the user learns it will not outlive it.
    std::optional<QString> refused;
    try {
        co_await scope->setThemeMode(mode);
    } catch (const std::exception &e) {
        refused = refusedSettingText(e);
    }
    // The message needs a live widget as its context. If the selector has gone, the refusal passes
    // without a message.
    if (refused && self)
        tellRefusedSetting(self, *refused);
}

// ProfileHapticsToggle

ProfileHapticsToggle::ProfileHapticsToggle(QWidget *parent)
    : KitListTile(QStringLiteral("Тактильный отклик"), QStringLiteral("Вибрация при навигации и действиях"), parent) {
    setObjectName(QStringLiteral("profileHapticsToggle"));
    setVariant(Variant::Card);
    setLeadingIcon(AppIcon::Vibration, KitColor::Accent);
    KitSwitch *toggle = setTrailingSwitch(AppHaptics::enabled());
    toggle->setObjectName(QStringLiteral("profileHapticsSwitch"));
    // Uses clicked because it comes from the user's action and not from setChecked(). The
    // correction at the end of change() would otherwise start another change.
    connect(toggle, &QAbstractButton::clicked, this, [this](bool on) {
        runGuarded(this, QStringLiteral("AppHaptics.setEnabled"), change(on));
    });
}

QCoro::Task<> ProfileHapticsToggle::change(bool on) {
    WidgetGuard guard(this);
    // Played under the old setting: felt when switching off, silent when switching on.
    co_await AppHaptics::uiToggleTap();
    std::optional<QString> refused;
    try {
        co_await AppHaptics::setEnabled(on);
    } catch (const std::exception &e) {
        refused = refusedSettingText(e);
    }
    if (!guard)
        co_return;
    // The switch has already flipped by itself on the click. Reading the setting back makes it
    // show what is in force, whether or not the change was stored.
    if (KitSwitch *toggle = trailingSwitch())
        toggle->setChecked(AppHaptics::enabled());
    if (refused)
        tellRefusedSetting(this, *refused);
}

// ProfileFavoritesBlock

ProfileFavoritesBlock::ProfileFavoritesBlock(QWidget *parent) : QWidget(parent), mColumn(profileColumn(8)) {
    setObjectName(QStringLiteral("profileFavoritesBlock"));
    setLayout(mColumn);
    // Starts with the empty card, so the block has content before the first favourites arrive.
    setProviders({});
}

// Rebuilds the whole block on each call instead of comparing old and new rows. The failure and the
// pending number matter only when there are no providers; with at least one, the rows are shown
// and both are ignored.
void ProfileFavoritesBlock::setProviders(const CatalogProviderList &providers, const QString &failure, int pending) {
    // takeAt() hands over the layout item, which does not own its widget. The two are therefore
    // released separately, and the loop ends when the layout is empty.
    while (QLayoutItem *item = mColumn->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once, so that nothing finds the old rows before they go.
            w->setParent(nullptr);
            disposeLater(w);
        }
        delete item;
    }
    mShownIds.clear();
    if (providers.isEmpty()) {
        auto *empty = new KitCard(KitCard::Variant::Outlined);
        empty->setObjectName(QStringLiteral("profileFavoritesEmpty"));
        empty->setCornerRadius(12);
        empty->contentLayout()->setContentsMargins(16, 20, 16, 20);
        empty->contentLayout()->setSpacing(6);
        auto *icon = new KitIcon(AppIcon::HeartOutline, 28, KitColor::TextTertiary);
        QString titleText = QStringLiteral("Нет избранных провайдеров");
        QString lineText = QStringLiteral("Нажмите ❤️ в каталоге чтобы добавить");
        // A failed read is reported first, then favourites waiting for the catalogue. The plain
        // "no favourites" text remains only if neither applies, so a user who has favourites is
        // not told there are none.
        if (!failure.isEmpty()) {
            titleText = QStringLiteral("Не удалось прочитать избранное");
            lineText = failure;
        } else if (pending > 0) {
            titleText = QStringLiteral("Избранное ещё не загружено");
            lineText = QStringLiteral("Провайдеры появятся, когда загрузится каталог.");
        }
        auto *title = new KitLabel(titleText, &AppTypography::stepTitle);
        title->setObjectName(QStringLiteral("profileFavoritesEmptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        auto *line = new KitLabel(lineText, &AppTypography::bodySecondary);
        line->setObjectName(QStringLiteral("profileFavoritesEmptyLine"));
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        empty->contentLayout()->addWidget(icon, 0, Qt::AlignHCenter);
        empty->contentLayout()->addWidget(title);
        empty->contentLayout()->addWidget(line);
        mColumn->addWidget(empty);
        empty->show(); // a layout would show it only from the event loop
        return;
    }
    for (const CatalogProvider &provider : providers) {
        // The callback captures the provider by value, since the tile outlives this loop and
        // possibly the caller's list.
        auto *tile = new FavoriteProviderTile(provider, [this, provider] { emit providerTapped(provider); });
        tile->setObjectName(QStringLiteral("profileFavorite.") + provider.id);
        mColumn->addWidget(tile);
        tile->show();
        // Recorded in the order of the rows, so shownIds() matches the block from top to bottom.
        // It stays empty while the empty card is shown.
        mShownIds << provider.id;
    }
}

QStringList ProfileFavoritesBlock::shownIds() const { return mShownIds; }

// ProfileAboutCard

ProfileAboutCard::ProfileAboutCard(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profileAboutCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new ProfileSectionHeader(AppIcon::Info, QStringLiteral("О приложении"));
    header->setObjectName(QStringLiteral("profileSection.about"));
    column->addWidget(header);

    auto *name = new KitLabel(QStringLiteral("ThePelora"), KitLabel::style(FontRole::Text, 15, 700, KitColor::TextPrimary));
    name->setObjectName(QStringLiteral("profileAboutName"));
    // The two leading spaces are the gap after the name, as the row itself has no spacing.
    auto *version = new KitLabel(QStringLiteral("  v1.0.0"), KitLabel::style(FontRole::Text, 13, 400, KitColor::TextTertiary));
    version->setObjectName(QStringLiteral("profileAboutVersion"));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(0);
    // Name and version differ in font size, so they are aligned by baseline; centring would leave
    // the smaller text standing higher or lower than the name.
    nameRow->addWidget(name, 0, Qt::AlignBaseline);
    nameRow->addWidget(version, 0, Qt::AlignBaseline);
    nameRow->addStretch(1);
    auto *line = new KitLabel(QStringLiteral("Каталог и сравнение провайдеров подключения"), &AppTypography::bodySecondary);
    line->setObjectName(QStringLiteral("profileAboutLine"));
    line->setWordWrap(true);
    auto *texts = profileColumn(2);
    texts->addLayout(nameRow);
    texts->addWidget(line);
    auto *identity = new QWidget;
    auto *top = new QHBoxLayout(identity);
    // Takes its margins and icon gap from the settings rows, so the text in this card lines up
    // with theirs and follows any change to those constants.
    top->setContentsMargins(SettingsActionRow::kSideMargin, SettingsActionRow::kVerticalMargin,
                            SettingsActionRow::kSideMargin, SettingsActionRow::kVerticalMargin);
    top->setSpacing(SettingsActionRow::kIconGap);
    top->addWidget(new ProfileLogo, 0, Qt::AlignVCenter);
    top->addLayout(texts, 1);

    auto *rights = new KitLabel(QStringLiteral("© ThePelora. Все права защищены."),
                                KitLabel::style(FontRole::Text, 11, 400, KitColor::TextTertiary));
    rights->setObjectName(QStringLiteral("profileAboutRights"));
    auto *notice = new QWidget;
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(SettingsActionRow::kSideMargin, 10, SettingsActionRow::kSideMargin, 12);
    noticeRow->addWidget(rights);

    // The parts were created without parents; the card arranges them in the order of this list,
    // with the divider between identity and notice.
    auto *card = new SettingsCard({identity, new SettingsRowDivider, notice});
    card->setObjectName(QStringLiteral("profileAboutSettingsCard"));
    column->addWidget(card);
}

#include "moc_profile_blocks.cpp"
