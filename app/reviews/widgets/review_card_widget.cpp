/*
 * Builds a review card once, in the constructor, from a review the card keeps as its own copy. The
 * child labels, chips and button carry the content, while paintEvent draws only the rounded
 * background beneath them. Optional sections (title, body, pros, report button) are created only
 * when there is something to show. A click on the report button starts the submitReviewReport
 * coroutine with the card as its context.
 */
#include "reviews/widgets/review_card_widget.h"
#include "widgets/kit/style/app_icon.h"

#include "reviews/review_card_text.h"
#include "reviews/review_report_service.h"
#include "reviews/widgets/review_report_flow.h"
#include "widgets/kit/controls/star_rating.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>

namespace {
constexpr int kReviewAvatarSize = 36;

// The author's letter on an accent circle.
class ReviewCardLetterAvatar : public QWidget {
public:
    explicit ReviewCardLetterAvatar(QString letter) : mLetter(std::move(letter)) {
        setObjectName(QStringLiteral("reviewCardAvatar"));
        setFixedSize(kReviewAvatarSize, kReviewAvatarSize);
        // Lets the mouse pass through the circle to the card behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The palette is read at each paint, so a theme change needs a repaint and no stored
        // colours to refresh.
        const AppPalette &palette = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accentSoft);
        p.drawEllipse(rect());
        p.setPen(palette.accentStrong);
        p.setFont(AppFonts::font(FontRole::Text, 15, 700));
        p.drawText(rect(), Qt::AlignCenter, mLetter);
    }

private:
    QString mLetter;
};

} // namespace

ReviewCardWidget::ReviewCardWidget(ProviderReview review, QWidget *parent) : QWidget(parent), mReview(std::move(review)) {
    setObjectName(QStringLiteral("reviewCard"));
    repaintOnThemeChange(this);
    // Read as one review: whose, how rated and when, before its texts.
    KitAccessibleContainers::setRole(this, QAccessible::Grouping);
    // The three strings go into one arg() call, which substitutes them in a single pass, so a "%2"
    // inside an author's name stays as typed. Two significant digits in the Russian locale turn
    // 4.5 into "4,5" and 5 into "5".
    setAccessibleName(QStringLiteral("Отзыв: %1, оценка %2 из 5, %3")
                          .arg(mReview.author, QLocale(QLocale::Russian).toString(mReview.rating, 'g', 2),
                               formatReviewDate(mReview.createdAt)));

    // Its text, whole (the card cuts the body to three lines), and the pros it lists.
    QString said = mReview.comment.simplified();
    if (!mReview.pros.isEmpty())
        said += QStringLiteral(". Плюсы: ") + mReview.pros.join(QStringLiteral(", "));
    // Kept in a local as well, since the report button below reuses the same text.
    setAccessibleDescription(said);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    // Automatic spacing is off: each section adds its own gap just before itself, so an omitted
    // section leaves no empty space behind.
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ReviewCardLetterAvatar(reviewAvatarLetter(mReview.author)), 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    auto *author = new KitElidedLabel(mReview.author, KitLabel::style(FontRole::Text, 14, 600, KitColor::TextPrimary));
    author->setObjectName(QStringLiteral("reviewCardAuthor"));
    who->addWidget(author);
    auto *date = new KitLabel(formatReviewDate(mReview.createdAt),
                              KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary));
    date->setObjectName(QStringLiteral("reviewCardDate"));
    who->addWidget(date);
    // The stretch of 1 gives the name and date all the width left over, which holds the stars at
    // the right edge.
    header->addLayout(who, 1);
    auto *stars = new StarRatingRow(mReview.rating, 14, 2);
    stars->setObjectName(QStringLiteral("reviewCardStars"));
    header->addWidget(stars, 0, Qt::AlignTop);
    column->addLayout(header);

    // Title and body are tested separately, as either can be empty.
    const ReviewCommentParts parts = splitReviewComment(mReview.comment);
    if (!parts.title.isEmpty()) {
        column->addSpacing(12);
        auto *title = new KitLabel(parts.title, KitLabel::style(FontRole::Text, 16, 700, KitColor::TextPrimary));
        title->setObjectName(QStringLiteral("reviewCardTitle"));
        title->setWordWrap(true);
        column->addWidget(title);
    }
    if (!parts.body.isEmpty()) {
        // The gap depends on what stands above: 12 under the header when there is no title, 8 when
        // the body follows its title.
        column->addSpacing(parts.title.isEmpty() ? 12 : 8);
        auto *body = new KitElidedLabel(parts.body, KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary, 1.4), 3);
        body->setObjectName(QStringLiteral("reviewCardBody"));
        column->addWidget(body);
    }
    if (!mReview.pros.isEmpty()) {
        column->addSpacing(12);
        auto *pros = new QWidget;
        pros->setObjectName(QStringLiteral("reviewCardPros"));
        // The flow layout belongs to the pros container, and addWidget reparents each chip to it,
        // so the chips are deleted along with the card.
        auto *flow = new KitFlowLayout(pros, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString &pro : mReview.pros) {
            auto *chip = new KitPill(pro, KitPill::Tone::Success);
            chip->setIconGlyph(AppIcon::CheckCircle);
            flow->addWidget(chip);
        }
        column->addWidget(pros);
    }
    // Checked once, while the card is being built: a card made when reports could not be submitted
    // has no button until a new card is built. The flow checks again on click, for the opposite
    // change.
    if (ReviewReportService::canSubmit()) {
        column->addSpacing(8);
        auto *report = new KitButton(QStringLiteral("Пожаловаться"), KitButton::Variant::Text);
        report->setObjectName(QStringLiteral("reviewCardReport"));
        report->setButtonSize(KitButton::Size::Small);
        report->setLabelColor(KitColor::TextTertiary);
        report->setLabelFont(AppFonts::font(FontRole::Text, 12, 500));
        // The visible label is the same on every card, so the spoken name adds the author to tell
        // the buttons apart.
        report->setAccessibleName(QStringLiteral("Пожаловаться на отзыв: ") + mReview.author);
        // The only stop in the card: the review is heard with it.
        report->setAccessibleDescription(said);
        // The card is the connection's context object, so the lambda cannot run after the card is
        // gone. The review is passed by value, which gives the coroutine its own copy to use
        // across its waits.
        connect(report, &QAbstractButton::clicked, this, [this] {
            runGuarded(this, QStringLiteral("ReviewCardWidget.report"), submitReviewReport(this, mReview));
        });
        column->addWidget(report, 0, Qt::AlignRight);
    }
}

void ReviewCardWidget::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Qt paints a parent before its children, so this surface ends up behind the labels and chips.
    paintRoundedRect(p, rect(), 14, palette.surface, palette.border, 1);
}

#include "moc_review_card_widget.cpp"
