/*
 * Builds the help page: a support button followed by sections of questions that expand in place. A
 * tap on a row's header flips its expanded state, which starts an animation from the current
 * progress to 0 or 1. Each animation step goes through applyProgress(), which sets the height cap
 * of the body and the turn of the chevron; settle() then fixes the final state and destroys the
 * answer of a collapsed row. The answer label is created on demand, so its presence also tells the
 * header whether its lower corners meet a body.
 */
#include "profile/screens/guide_faq_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/profile_page_frame.h"
#include "theme/app_curves.h"
#include "theme/app_motion.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace {

constexpr qreal kFaqRowRadius = 12;
constexpr int kFaqRowGap = 8;
constexpr int kFaqAnswerInset = 16;
constexpr int kFaqIndicatorEdge = 24;
// The expand motion of a list's expandable row: slow start, full speed at the end.
constexpr CubicBezierCurve kFaqEaseIn{0.42, 0.0, 1.0, 1.0};
// Opacities of the text colour laid over the header: 4 % under the pointer, 8 % while pressed.
constexpr qreal kFaqHoverWash = 0.04;
constexpr qreal kFaqPressWash = 0.08;

// The chevron at the end of a row's header; it turns over as the row opens.
class GuideFaqIndicator : public QWidget {
public:
    GuideFaqIndicator() {
        setObjectName(QStringLiteral("guideFaqIndicator"));
        setFixedSize(kFaqIndicatorEdge, kFaqIndicatorEdge);
        // Clicks on the chevron have to reach the header beneath it, which is what toggles the
        // row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
    }
    void setTurn(qreal turn) {
        mTurn = turn;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Moves the origin to the centre, so the glyph turns in place instead of swinging round
        // its top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(180.0 * mTurn);
        p.translate(-width() / 2.0, -height() / 2.0);
        // The accent colour takes over past the half turn, that is beyond 90 degrees of the 180.
        AppIcons::paintMaterial(p, rect(), AppIcon::Material::ExpandMore, mTurn > 0.5 ? pal.accent : pal.textSecondary);
    }

private:
    qreal mTurn = 0;
};

} // namespace

// The tappable header of a help row: the question and the indicator, with a press wash.
class GuideFaqRowHeader : public Pressable {
public:
    explicit GuideFaqRowHeader(GuideFaqRow *row) : Pressable(row), mRow(row) {
        setObjectName(QStringLiteral("guideFaqRowHeader"));
        setCursor(Qt::PointingHandCursor);
        connect(this, &Pressable::pressedChanged, this, [this] { update(); });
        repaintOnHover(this);
        repaintOnThemeChange(this);
    }
    GuideFaqIndicator *indicator = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        // At rest nothing is painted, and the rounded surface drawn by the row shows through.
        if (!isPressed() && !underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The lower corners are square as long as an answer sits below, including while it
        // collapses, when isExpanded() is already false but the label still exists. Only a fully
        // collapsed row has all four corners round.
        const qreal bottom = mRow->isExpanded() || mRow->answerLabel() ? 0 : kFaqRowRadius;
        p.fillPath(roundedRectPath(rect(), kFaqRowRadius, kFaqRowRadius, bottom, bottom),
                   withOpacity(AppPalette::of(this).textPrimary, isPressed() ? kFaqPressWash : kFaqHoverWash));
    }

private:
    GuideFaqRow *mRow;
};

// GuideFaqRow

GuideFaqRow::GuideFaqRow(const GuideFaqItem &item, QWidget *parent)
    : QWidget(parent), mItem(item), mHeader(new GuideFaqRowHeader(this)),
      mQuestion(new KitLabel(item.question, &AppTypography::navTitle)), mBody(new QWidget),
      mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("guideFaqRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);

    mQuestion->setObjectName(QStringLiteral("guideFaqQuestion"));
    mQuestion->setWordWrap(true);
    mQuestion->setAttribute(Qt::WA_TransparentForMouseEvents);
    mHeader->indicator = new GuideFaqIndicator;
    auto *headerRow = new QHBoxLayout(mHeader);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(12);
    headerRow->addWidget(mQuestion, 1);
    headerRow->addWidget(mHeader->indicator, 0, Qt::AlignVCenter);
    connect(mHeader, &Pressable::clicked, this, &GuideFaqRow::toggle);
    mHeader->setAccessibleExpanded(false);

    mBody->setObjectName(QStringLiteral("guideFaqBody"));
    auto *bodyColumn = new QVBoxLayout(mBody);
    bodyColumn->setContentsMargins(kFaqAnswerInset, 0, kFaqAnswerInset, kFaqAnswerInset);
    bodyColumn->setSpacing(0);
    // The cap on the height is what hides the body; it is raised step by step as the row opens.
    mBody->setMaximumHeight(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mBody);

    // The animated value is plain linear progress; the easing is applied later, in
    // applyProgress(). A reversal can therefore continue from mProgress without converting an
    // eased value back.
    mAnimation->setStartValue(0.0);
    mAnimation->setEndValue(1.0);
    connect(mAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { applyProgress(v.toReal()); });
    connect(mAnimation, &QVariantAnimation::finished, this, &GuideFaqRow::settle);
}

Pressable *GuideFaqRow::header() const { return mHeader; }

void GuideFaqRow::setExpanded(bool expanded) {
    if (expanded == mExpanded)
        return;
    mExpanded = expanded;
    mHeader->setAccessibleExpanded(expanded);
    // When a row is reopened during its collapse, the old label is still there and is used again.
    if (expanded && !mAnswer) {
        mAnswer = new KitLabel(mItem.answer, &AppTypography::bodySecondary);
        mAnswer->setObjectName(QStringLiteral("guideFaqAnswer"));
        mAnswer->setWordWrap(true);
        mAnswer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        mBody->layout()->addWidget(mAnswer);
    }
    const qreal target = expanded ? 1.0 : 0.0;
    // Stopping before the end does not emit finished, so settle() does not run for a motion that
    // is being reversed.
    mAnimation->stop();
    if (AppMotion::animationsDisabled()) {
        applyProgress(target);
        settle();
        return;
    }
    // From where the row is now, in the share of the full time that is left.
    mAnimation->setStartValue(mProgress);
    mAnimation->setEndValue(target);
    // Reversed at progress 0.25, a closing row has a quarter of the way to go and takes 200 * 0.25
    // = 50 ms. The lower bound of 1 avoids a duration of zero.
    mAnimation->setDuration(std::max(1, int(kExpandMs * std::abs(target - mProgress))));
    mAnimation->start();
}

// Asks the layout rather than the body, whose own height is capped during the motion. The answer
// wraps, so its height depends on the width; before the body has been laid out, the row's width
// stands in for it.
int GuideFaqRow::answerHeight() const {
    QLayout *layout = mBody->layout();
    const int width = mBody->width() > 0 ? mBody->width() : this->width();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

void GuideFaqRow::applyProgress(qreal progress) {
    mProgress = progress;
    // Rounded up so that no fraction of a pixel is cut off: an eased value of 0.315 on an answer
    // 100 high gives 32.
    mBody->setMaximumHeight(int(std::ceil(kFaqEaseIn.transform(progress) * answerHeight())));
    mHeader->indicator->setTurn(kFaqEaseIn.transform(progress));
    mHeader->update();
}

void GuideFaqRow::settle() {
    if (mExpanded) {
        applyProgress(1.0);
        // Lifts the cap once open. With a fixed one, text that wraps into more lines after the
        // window narrows would be cut off.
        mBody->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    applyProgress(0.0);
    // A collapsed row keeps nothing of its answer.
    delete mAnswer.data();
    // The shape of the header's wash depends on whether an answer exists, so it is redrawn now
    // that the label is gone.
    mHeader->update();
}

void GuideFaqRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width changes the wrapped height in the middle of the motion, so the cap is recomputed
    // at the same progress. At rest the cap does not depend on the width.
    if (mAnimation->state() == QAbstractAnimation::Running)
        applyProgress(mProgress);
}

void GuideFaqRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintRoundedRect(p, rect(), kFaqRowRadius, AppPalette::of(this).surface);
}

// GuideFaqScreen

GuideFaqScreen::GuideFaqScreen(QWidget *parent)
    : QWidget(parent),
      mHeader(profilePageHeader(this, QStringLiteral("Справка"), QStringLiteral("Ответы без перехода на сайт"))),
      mSupport(new KitButton(QStringLiteral("Написать в поддержку"), KitButton::Variant::Outlined)) {
    setObjectName(QStringLiteral("GuideFaqScreen"));
    repaintOnThemeChange(this);

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 32);
    column->setSpacing(0);
    mSupport->setObjectName(QStringLiteral("guideFaqSupport"));
    connect(mSupport, &QAbstractButton::clicked, this, [] { openSupportFromGuideFaq(); });
    column->addWidget(mSupport);
    column->addSpacing(12);
    for (const GuideFaqSection &section : guideFaqSections()) {
        auto *title = new KitLabel(section.title, KitLabel::style(FontRole::Text, 14, 700, KitColor::TextPrimary));
        title->setObjectName(QStringLiteral("guideFaqSectionTitle"));
        mSectionTitles << title;
        column->addWidget(title);
        column->addSpacing(8);
        for (const GuideFaqItem &item : section.items) {
            auto *row = new GuideFaqRow(item);
            mRows << row;
            column->addWidget(row);
            column->addSpacing(kFaqRowGap);
        }
        // Adds to the gap after the section's last row, so sections stand 8 + 16 = 24 apart.
        column->addSpacing(16);
    }
    column->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(mHeader);
    outer->addWidget(profilePageScroll(list, QStringLiteral("guideFaqList")), 1);
}

void GuideFaqScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_guide_faq_screen.cpp"
