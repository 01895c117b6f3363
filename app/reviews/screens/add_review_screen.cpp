/*
 * Shows the page on which a review is written and published: three bodies (loading, not eligible,
 * form) lie in one stack, and the model says which one is seen. Handlers pass stars, tags and text
 * to the model; its changed signal runs sync(), which writes the model's state back into the
 * widgets. The star pops and the glow are animations that the painting code reads through
 * callbacks. submit() goes through the comment check, the account gate, the backend session and
 * the store in that order, and looks after its awaits whether the page still exists.
 */
#include "reviews/screens/add_review_screen.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/screens/account_gate.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "haptics/app_haptics.h"
#include "reviews/review_eligibility_service.h"
#include "reviews/user_reviews_store.h"
#include "reviews/widgets/review_tag_chip.h"
#include "widgets/kit/controls/star_rating.h"
#include "identity/firebase_bootstrap.h"
#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "utils/app_clock.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "reviews/reviews_log.h"
#include "net/user_failure_text.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>

#include <exception>

namespace {
// Times in milliseconds: the first two drive animations, the third is a single timer after which
// the counter's flash is switched off.
constexpr int kAddReviewStarPopMs = 240;
constexpr int kAddReviewGlowMs = 200;
constexpr int kAddReviewFlashMs = 140;
const QColor kAddReviewGold(0xFA, 0xCC, 0x15);
const QColor kAddReviewLimitRed(0xDC, 0x26, 0x26);
const QColor kAddReviewGlowGreen(0x00, 0xB8, 0x48);
const QString kAddReviewHint = QStringLiteral("Выберите подходящие пункты (можно несколько)");

// The colour comes by value, so the shared constants passed in keep their own alpha.
QColor addReviewAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

// One tappable star of the rating row, drawn at the scale its pop gives.
class AddReviewStarButton : public QAbstractButton {
public:
    // Both callbacks are asked anew at each paint, so the star holds neither rating nor scale;
    // whoever changes one of them has to call update() on the star.
    AddReviewStarButton(int star, std::function<qreal()> scale, std::function<bool()> lit)
        : mStar(star), mScale(std::move(scale)), mLit(std::move(lit)) {
        // keyPressEvent() finds the star beside by this name, so the two patterns have to stay the
        // same.
        setObjectName(QStringLiteral("addReviewStar%1").arg(star));
        setAccessibleName(QStringLiteral("Оценка %1 из 5").arg(star));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // One rating of five: read as options, the one given checked.
        setCheckable(true);
        // Exclusive among the buttons of one parent: checking a star unchecks the others, and a
        // second click on the checked one leaves it checked. The stars therefore need a shared
        // parent that holds no other exclusive buttons.
        setAutoExclusive(true);
        repaintOnThemeChange(this);
    }

protected:
    // One group: the arrows choose the star beside (the chosen one is the row's only Tab stop).
    void keyPressEvent(QKeyEvent *event) override {
        const int key = event->key();
        // Right and Up raise the rating by one, Left and Down lower it. Any other key gives 0 and
        // goes to the base class, so Space still presses the star.
        const int step = key == Qt::Key_Right || key == Qt::Key_Up ? 1 : key == Qt::Key_Left || key == Qt::Key_Down ? -1 : 0;
        if (step == 0 || !parentWidget()) {
            QAbstractButton::keyPressEvent(event);
            return;
        }
        const QString next = QStringLiteral("addReviewStar%1").arg(mStar + step);
        // Past either end nothing is found: Right on star 5 looks for addReviewStar6 and the
        // rating stays at 5. The key is accepted even then, so it does not travel on to the scroll
        // area around the form.
        if (auto *star = parentWidget()->findChild<QAbstractButton *>(next, Qt::FindDirectChildrenOnly)) {
            star->setFocus(Qt::TabFocusReason);
            // A click and not just a move of the focus: it takes the same path as a tap, so the
            // arrow sets the rating and brings the pop and the haptic with it.
            star->click();
        }
        event->accept();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = mScale();
        // The origin moves to the middle before scaling, so the star grows from its centre. The
        // 32-pixel box leaves about 6 pixels on each side of the 44-pixel button; a scale above 44
        // / 32 = 1.375 would take the box past the edge, where painting is clipped.
        p.translate(rect().center());
        p.scale(s, s);
        const QRectF box(-16, -16, 32, 32);
        const QColor colour = mLit() ? kAddReviewGold
                                     : addReviewAlpha(AppPalette::of(this).textTertiary, 0.35);
        AppIcons::paint(p, box, AppIcon::Star, colour);
    }

private:
    int mStar;
    std::function<qreal()> mScale;
    std::function<bool()> mLit;
};

// The green rounded glow behind the stars while the jackpot runs; lets taps through.
class AddReviewGlowLayer : public QWidget {
public:
    explicit AddReviewGlowLayer(std::function<qreal()> opacity) : mOpacity(std::move(opacity)) {
        setObjectName(QStringLiteral("addReviewGlow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Zero or less paints nothing, so the layer can stay in place between glows and need not
        // be hidden.
        const qreal a = mOpacity();
        if (a <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(p, rect(), 14, addReviewAlpha(kAddReviewGlowGreen, a));
    }

private:
    std::function<qreal()> mOpacity;
};

// The counter: red on a faint red pill while it flashes.
class AddReviewCounterBox : public QWidget {
public:
    // The caller makes the label, but adding it to this layout makes the box its parent. sync()
    // relies on that when it repaints the box through the label's parentWidget().
    AddReviewCounterBox(KitLabel *label, std::function<bool()> flashing) : mFlashing(std::move(flashing)) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!mFlashing())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(p, rect(), 6, addReviewAlpha(kAddReviewLimitRed, 0.28));
    }

private:
    std::function<bool()> mFlashing;
};

// Adds a title, the hint shared by both sections and a gap to the column. The object name is read
// as Latin-1, so unlike the title it cannot be Cyrillic.
KitLabel *addReviewSectionTitle(const QString &title, const char *objectName, QVBoxLayout *column) {
    auto *t = new KitLabel(title, KitLabel::style(FontRole::Text, 13, 600, KitColor::TextPrimary));
    t->setObjectName(QString::fromLatin1(objectName));
    column->addWidget(t);
    auto *hint = new KitLabel(kAddReviewHint, KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary));
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(8);
    return t;
}

} // namespace

AddReviewScreen::AddReviewScreen(QString providerId, std::optional<QString> tariffId, QWidget *parent)
    : QWidget(parent), mModel(new AddReviewModel(std::move(providerId), std::move(tariffId), this)) {
    setObjectName(QStringLiteral("AddReviewScreen"));
    setAttribute(Qt::WA_StyledBackground, false);
    repaintOnThemeChange(this);

    // One pop for each star, at index star - 1. The lambdas index mStars, which is still empty
    // here and is filled by buildStars(); this holds because a pop starts only from a tap.
    for (int i = 0; i < 5; ++i) {
        auto *pop = new QVariantAnimation(this);
        pop->setDuration(kAddReviewStarPopMs);
        pop->setStartValue(0.0);
        pop->setEndValue(1.0);
        connect(pop, &QVariantAnimation::valueChanged, this, [this, i] { mStars.at(i)->update(); });
        // finished comes when the state is no longer Running and starScale() is back at 1, so this
        // asks for the paint at rest.
        connect(pop, &QVariantAnimation::finished, this, [this, i] { mStars.at(i)->update(); });
        mStarPop << pop;
    }
    mGlow = new QVariantAnimation(this);
    mGlow->setDuration(kAddReviewGlowMs);
    mGlow->setStartValue(0.0);
    mGlow->setEndValue(1.0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KitPageBar(QStringLiteral("Написать отзыв")));
    column->addWidget(catalogAppBarBottomBorder());

    auto *bodies = new QWidget;
    mBodies = new QStackedLayout(bodies);
    mLoading = new QWidget;
    mLoading->setObjectName(QStringLiteral("addReviewLoading"));
    auto *loadingRow = new QVBoxLayout(mLoading);
    loadingRow->addWidget(new KitSpinner(28), 0, Qt::AlignCenter);
    mNotEligible = buildNotEligible();
    mForm = buildForm();
    mBodies->addWidget(mLoading);
    mBodies->addWidget(mNotEligible);
    mBodies->addWidget(mForm);
    column->addWidget(bodies, 1);

    // Connected only now because buildForm() makes mGlowLayer, and because sync() uses the form's
    // widgets: a change of the model reaching it earlier would meet null pointers.
    connect(mGlow, &QVariantAnimation::valueChanged, mGlowLayer, qOverload<>(&QWidget::update));
    connect(mModel, &AddReviewModel::changed, this, &AddReviewScreen::sync);

    // With a session the eligibility is asked in a coroutine, so the constructor returns before
    // the answer is there and setEligible() follows later.
    if (FirebaseBootstrap::authenticated())
        runGuarded(this, QStringLiteral("AddReviewScreen.loadEligibility"), loadEligibility());
    else
        mModel->setEligible(true); // the form shows at once; publishing's checks decide
    // Called outright as well, so the first state is written into the widgets even when the model
    // has not announced a change yet.
    sync();
}

QWidget *AddReviewScreen::buildNotEligible() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("addReviewNotEligible"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // This stretch and the one after the button share the spare height equally, which keeps the
    // block in the middle.
    column->addStretch(1);
    column->addWidget(new KitIcon(AppIcon::HalfBrightness, 48, KitColor::TextTertiary), 0, Qt::AlignHCenter);
    auto *text = new KitLabel(QStringLiteral("Отзыв доступен после подтверждения провайдера. Один отзыв на подтверждение. "
                                             "После нового подтверждения можно оставить ещё один."),
                              KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary));
    text->setObjectName(QStringLiteral("addReviewNotEligibleText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto *ok = new KitButton(QStringLiteral("Понятно"), KitButton::Variant::Filled);
    ok->setObjectName(QStringLiteral("addReviewUnderstood"));
    // A click handler cannot await, so the coroutine is handed to runGuarded with a name of its
    // own; the submit button does the same.
    connect(ok, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("AddReviewScreen.dismiss"), dismiss()); });
    column->addWidget(ok, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Builds the form from top to bottom and wraps it in a scroll area. The helpers fill members that
// sync() later uses without a null check, so whatever sync() touches has to be built here.
QWidget *AddReviewScreen::buildForm() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("addReviewForm"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(0);

    column->addWidget(new KitLabel(QStringLiteral("Оценка"), KitLabel::style(FontRole::Text, 15, 600, KitColor::TextPrimary)));
    column->addSpacing(8);
    column->addWidget(buildStars());
    column->addSpacing(8);

    mRatingRow = new StarRatingRow(mModel->rating(), 20, 2);
    mRatingRow->setObjectName(QStringLiteral("addReviewRatingRow"));
    column->addWidget(mRatingRow, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    addCommentFields(column);
    column->addSpacing(20);

    addReviewSectionTitle(QStringLiteral("Плюсы"), "addReviewProsTitle", column);
    column->addWidget(buildTagOptions(AddReviewModel::prosOptions(), true, mProChips));
    column->addSpacing(20);
    addReviewSectionTitle(QStringLiteral("Минусы"), "addReviewConsTitle", column);
    column->addWidget(buildTagOptions(AddReviewModel::consOptions(), false, mConChips));
    column->addSpacing(24);

    column->addWidget(buildSubmit());
    // Takes up the spare height, so the fields stay together at the top when the viewport is
    // taller than the form.
    column->addStretch(1);

    return kitVerticalScroll(content, QStringLiteral("addReviewScroll"));
}

// The stars over their glow.
QWidget *AddReviewScreen::buildStars() {
    auto *starsBox = new QWidget;
    starsBox->setObjectName(QStringLiteral("addReviewStars"));
    auto *stack = new QStackedLayout(starsBox);
    // StackAll keeps both layers visible at once; the default mode would show either the stars or
    // the glow.
    stack->setStackingMode(QStackedLayout::StackAll);
    mGlowLayer = new AddReviewGlowLayer([this] {
        // The opacity counts only while the animation runs, so nothing of its end value lingers
        // afterwards.
        return mGlow->state() == QAbstractAnimation::Running ? AddReviewModel::jackpotGlowOpacity(mGlow->currentValue().toReal())
                                                             : 0.0;
    });
    auto *starRowBox = new QWidget;
    auto *starRow = new QHBoxLayout(starRowBox);
    starRow->setContentsMargins(0, 0, 0, 0);
    starRow->setSpacing(0);
    starRow->addStretch(1);
    for (int star = 1; star <= 5; ++star) {
        // The callbacks read pop and rating at paint time. A star is lit once the rating reaches
        // it: with a rating of 3, stars 1 to 3 are gold and 4 and 5 are faint.
        auto *button = new AddReviewStarButton(
            star, [this, star] { return starScale(star); }, [this, star] { return mModel->rating() >= star; });
        connect(button, &QAbstractButton::clicked, this, [this, star] { tapStar(star); });
        starRow->addWidget(button);
        // Appended in order, so star n sits at index n - 1, the same place as its pop in mStarPop.
        mStars << button;
    }
    starRow->addStretch(1);
    stack->addWidget(starRowBox);
    stack->addWidget(mGlowLayer);
    // The last raise wins: the stars end up above the glow, which then shows from behind them.
    mGlowLayer->raise();
    starRowBox->raise();
    return starsBox;
}

// The pseudonym note, the counter and the comment.
void AddReviewScreen::addCommentFields(QVBoxLayout *column) {
    auto *note = new KitLabel(QStringLiteral("Имя в отзыве не спрашиваем: при публикации будет сгенерирован случайный "
                                             "псевдоним (слово и три цифры)."),
                              KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(12);

    // Empty until sync() writes the model's counter text into it.
    mCounter = new KitLabel(QString(), KitLabel::style(FontRole::Text, 12, 500, KitColor::TextTertiary));
    mCounter->setObjectName(QStringLiteral("addReviewCounter"));
    auto *counterBox = new AddReviewCounterBox(mCounter, [this] { return mModel->counterFlash(); });
    counterBox->setObjectName(QStringLiteral("addReviewCounterBox"));
    column->addWidget(counterBox, 0, Qt::AlignRight);

    mComment = new KitTextArea(QStringLiteral("Комментарий *"));
    mComment->setObjectName(QStringLiteral("addReviewComment"));
    mComment->setVisibleLines(4);
    // The field takes its limit from the model's own constant, so there is one number to change.
    mComment->setMaxLength(AddReviewModel::kMaxCommentLength);
    connect(mComment, &KitFieldBase::textChanged, this, &AddReviewScreen::onCommentEdited);
    column->addWidget(mComment);
}

// The pros' or the cons' chips, flowing in rows; each tap toggles its option.
QWidget *AddReviewScreen::buildTagOptions(const QStringList &options, bool positive, QList<ReviewTagChip *> &chips) {
    auto *wrap = new QWidget;
    wrap->setObjectName(positive ? QStringLiteral("addReviewPros") : QStringLiteral("addReviewCons"));
    auto *flow = new KitFlowLayout(wrap, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &option : options) {
        auto *chip = new ReviewTagChip(option, positive, false);
        chip->setObjectName(option);
        connect(chip, &QAbstractButton::clicked, this, [this, option, positive] {
            // The model keeps the selection and answers whether the option is now on, which picks
            // the haptic. The chip's look is left to sync().
            const bool on = positive ? mModel->togglePro(option) : mModel->toggleCon(option);
            runGuarded(this, QStringLiteral("AppHaptics.stepperTag"), AppHaptics::stepperTag(on));
        });
        flow->addWidget(chip);
        // Chips are appended in the order of the options, and sync() pairs chip i with option i.
        // Leaving an option out or sorting the chips would mark the wrong ones.
        chips << chip;
    }
    return wrap;
}

QWidget *AddReviewScreen::buildSubmit() {
    mSubmit = new KitButton(QStringLiteral("Опубликовать"), KitButton::Variant::Filled);
    mSubmit->setButtonSize(KitButton::Size::Large);
    mSubmit->setObjectName(QStringLiteral("addReviewSubmit"));
    connect(mSubmit, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("AddReviewScreen.submit"), submit()); });
    return mSubmit;
}

// star counts from 1 to 5 and is not checked. At rest the answer is 1 whatever value the animation
// ended on; while it runs, the model's curve turns its progress from 0 to 1 into a scale.
qreal AddReviewScreen::starScale(int star) const {
    const QVariantAnimation *pop = mStarPop.at(star - 1);
    if (pop->state() != QAbstractAnimation::Running)
        return 1.0;
    return AddReviewModel::starPopScale(pop->currentValue().toReal());
}

// Writes the model's state into the widgets. It may run when nothing has changed, so each step
// sets a value outright and does not build on the one before.
void AddReviewScreen::sync() {
    mShown = mModel->body(FirebaseBootstrap::authenticated());
    mBodies->setCurrentWidget(mShown == AddReviewModel::Body::loading       ? mLoading
                              : mShown == AddReviewModel::Body::notEligible ? mNotEligible
                                                                            : mForm);
    mRatingRow->setRating(mModel->rating());
    for (qsizetype i = 0; i < mStars.size(); ++i) {
        const bool chosen = mModel->rating() == i + 1;
        // Checking the chosen star is enough, as the exclusive group unchecks the previous one.
        // The cast is needed because mStars holds plain widgets: the star's class is known only in
        // this source.
        if (chosen)
            static_cast<QAbstractButton *>(mStars[i])->setChecked(true);
        // Tab comes to the chosen star, as into any group of options (to the first without one).
        mStars[i]->setFocusPolicy(chosen || mModel->rating() < 1 ? Qt::TabFocus : Qt::ClickFocus);
        mStars[i]->update();
    }
    mCounter->setText(mModel->counterText());
    const bool atLimit = mModel->commentAtLimit();
    // At the limit the size grows from 12 to 12 * 1.15 = 13.8 and the text turns red.
    mCounter->setTextStyle(KitLabel::style(AppFonts::font(FontRole::Text, atLimit ? 12 * 1.15 : 12, 500),
                                           atLimit ? KitColorRef(kAddReviewLimitRed) : KitColorRef(KitColor::TextTertiary)));
    // The flash is painted by the box around the label, so the box needs an update of its own.
    mCounter->parentWidget()->update();
    for (qsizetype i = 0; i < mProChips.size(); ++i)
        mProChips[i]->setSelected(mModel->isProSelected(AddReviewModel::prosOptions().at(i)));
    for (qsizetype i = 0; i < mConChips.size(); ++i)
        mConChips[i]->setSelected(mModel->isConSelected(AddReviewModel::consOptions().at(i)));
    mSubmit->setText(mModel->submitting() ? QStringLiteral("Отправка…") : QStringLiteral("Опубликовать"));
    // Found by Tab before there is text: a press on a blank comment is refused with a word to the
    // screen reader (the phone's soft buzz), and the button says what it waits for.
    mSubmit->setEnabled(!mModel->submitting());
    mSubmit->setAccessibleDescription(mModel->trimmedComment().isEmpty() ? blankCommentText() : QString());
}

void AddReviewScreen::tapStar(int star) {
    // The model takes the rating first and answers whether this tap also sets off the glow.
    const bool glow = mModel->tapStar(star);
    runGuarded(this, QStringLiteral("AppHaptics.geigerStar"), AppHaptics::geigerStar(star));
    QVariantAnimation *pop = mStarPop.at(star - 1);
    // start() does nothing on a running animation, so a quick second tap needs stop() to begin the
    // pop from 0 again.
    pop->stop();
    pop->start();
    if (glow) {
        mGlow->stop();
        mGlow->start();
    }
}

// The model sorts the edit into one of three cases. Reaching the limit gives a haptic and a flash
// of the counter, pushing beyond it gives another haptic without the flash, and ordinary typing
// gives neither.
void AddReviewScreen::onCommentEdited(const QString &text) {
    switch (mModel->setComment(text)) {
    case AddReviewModel::CommentWall::atLimit:
        runGuarded(this, QStringLiteral("AppHaptics.characterWallAtLimit"), AppHaptics::characterWallAtLimit());
        flashCounter();
        break;
    case AddReviewModel::CommentWall::beyond:
        runGuarded(this, QStringLiteral("AppHaptics.characterWallBeyond"), AppHaptics::characterWallBeyond());
        break;
    case AddReviewModel::CommentWall::none:
        break;
    }
}

void AddReviewScreen::flashCounter() {
    mModel->setCounterFlash(true);
    // Each flash takes a new number, and its timer ends the flash only if no later one has begun.
    // With flashes at 0 and 100 ms, the timer at 140 ms holds 1 but finds 2 and does nothing, and
    // the second flash ends at 240 ms.
    const quint64 epoch = ++mFlashEpoch;
    AppClock::singleShot(kAddReviewFlashMs, this, [this, epoch] {
        if (epoch == mFlashEpoch && isMounted(this))
            mModel->setCounterFlash(false);
    });
}

QCoro::Task<> AddReviewScreen::loadEligibility() {
    WidgetGuard guard(this);
    const bool allowed =
        co_await ReviewEligibilityService::instance().canSubmit(mModel->providerId(), mModel->tariffId());
    // The page may be closed during the await; the check then ends the task before mModel, a child
    // of the page, is touched.
    guard.check();
    mModel->setEligible(allowed);
}

// Closes the page without a result, which tells the opener that nothing was published. The haptic
// is awaited first, hence the guard.
QCoro::Task<> AddReviewScreen::dismiss() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiDismissTap();
    guard.check();
    Navigator::finish(this);
}

QString AddReviewScreen::blankCommentText() { return QStringLiteral("Сначала напишите комментарий"); }
QString AddReviewScreen::publishedText() { return QStringLiteral("Отзыв опубликован"); }

QCoro::Task<> AddReviewScreen::submit() {
    if (mModel->submitting())
        co_return;
    WidgetGuard guard(this);
    co_await AppHaptics::uiPrimaryTap();
    guard.check();
    // Checked before the account gate, so nobody is asked for a full account over a review that
    // would be refused anyway.
    if (mModel->trimmedComment().isEmpty()) {
        if (mSubmit->hasFocus())
            ScreenReader::announce(mSubmit, blankCommentText());
        co_await AppHaptics::validationSoft();
        co_return;
    }
    FullAccountOptions options;
    options.title = QStringLiteral("Аккаунт для отзыва");
    options.description =
        QStringLiteral("Чтобы оставить отзыв, нужен полноценный аккаунт — мы покажем его другим пользователям.");
    // A refused gate and a page closed in the meantime both end here, before anything is sent.
    const bool allowed = co_await ensureFullAccount(this, std::move(options));
    if (!allowed || !guard)
        co_return;
    // Made for this attempt and not kept, so a retry asks for a name again.
    const QString author = generateAnonymousAuthorName();
    // Without a session there is no uid to publish under. Leaving before setSubmitting(true) keeps
    // the button usable for another try.
    if (!FirebaseBootstrap::authenticated()) {
        MessageBar::show(this, QStringLiteral("Нет подключения к Firebase. Проверьте сеть и настройки."));
        co_return;
    }
    // sync() now disables the button and changes its text. A failure caught below sets this back,
    // a success closes the page.
    mModel->setSubmitting(true);
    const ProviderReview review = mModel->buildReview(author, QDateTime::fromMSecsSinceEpoch(AppClock::nowMs()));
    QString failure;
    // A coroutine cannot await inside a handler, so the handler only logs and keeps the text; the
    // haptic and the message follow after it.
    try {
        co_await UserReviewsStore::instance().add(review, FirebaseBootstrap::activeUid().value_or(QString()));
    } catch (const std::exception &error) {
        qCWarning(lcReviews).noquote() << "review not published:" << describeException(error);
        failure = userFailureText(error, QStringLiteral("Попробуйте ещё раз."));
    }
    // Closed while publishing: the request completed, its outcome is no one's to show.
    guard.check();
    // Null, not merely empty, means success: an empty but non-null text would still count as a
    // failure.
    if (failure.isNull()) {
        co_await AppHaptics::successSoft();
        guard.check();
        // The page closes on success: the one who pressed hears that it went, not only the page
        // beneath taking the focus back.
        ScreenReader::announce(this, publishedText());
        Navigator::finish(this, true);
        co_return;
    }
    // The button comes back before the haptic, and nothing here clears the rating, the tags or the
    // comment, so the same review can be sent again.
    mModel->setSubmitting(false);
    co_await AppHaptics::errorTremor();
    guard.check();
    MessageBar::show(this, QStringLiteral("Не опубликовано. ") + failure);
}

#include "moc_add_review_screen.cpp"
