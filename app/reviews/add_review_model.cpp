/*
 * Holds the state of a review form and builds the finished ProviderReview from it. Setters store
 * first and emit changed() afterwards, so a slot that reads the model back sees the new values.
 * What tapStar, setComment and toggle return describes the step just taken, which the stored state
 * alone would not tell. The two functions at the end depend only on the animation progress passed
 * in.
 */
#include "reviews/add_review_model.h"

#include "theme/app_curves.h"

#include <algorithm>

#include <cmath>

AddReviewModel::AddReviewModel(QString providerId, std::optional<QString> tariffId, QObject *parent)
    : QObject(parent), mProviderId(std::move(providerId)), mTariffId(std::move(tariffId)) {}

const QStringList &AddReviewModel::prosOptions() {
    static const QStringList options{
        QStringLiteral("Быстрое подключение"),    QStringLiteral("Стабильная работа"),
        QStringLiteral("Хорошая скорость"),       QStringLiteral("Много серверов и стран"),
        QStringLiteral("Понятные тарифы"),        QStringLiteral("Подходит для стриминга"),
    };
    return options;
}

const QStringList &AddReviewModel::consOptions() {
    static const QStringList options{
        QStringLiteral("Бывают обрывы"),
        QStringLiteral("Низкая скорость"),
        QStringLiteral("Долго ждать ответа поддержки"),
        QStringLiteral("Мало локаций"),
        QStringLiteral("Не подошло под мои задачи"),
    };
    return options;
}

AddReviewModel::Body AddReviewModel::body(bool backendSignedIn) const {
    // Pending holds the form back only with a backend session; notEligible below counts with or
    // without one.
    if (backendSignedIn && mEligibility == Eligibility::pending)
        return Body::loading;
    // Without a backend session the form shows at once and publishing decides.
    if (mEligibility == Eligibility::notEligible)
        return Body::notEligible;
    return Body::form;
}

void AddReviewModel::setEligible(bool eligible) {
    mEligibility = eligible ? Eligibility::eligible : Eligibility::notEligible;
    Q_EMIT changed();
}

// True only when the tap raises the rating to five: 4 to 5 gives true, a second tap on 5 gives
// false. The old rating is rounded, so 4.5 already counts as five.
bool AddReviewModel::tapStar(int star) {
    const double before = std::round(mRating);
    mRating = star;
    Q_EMIT changed();
    return star == 5 && before < 5;
}

// Text over the limit is stored whole, not cut; the result only reports where the length stands.
AddReviewModel::CommentWall AddReviewModel::setComment(const QString &text) {
    mComment = text;
    Q_EMIT changed();
    if (commentLength() == kMaxCommentLength)
        return CommentWall::atLimit;
    if (commentLength() > kMaxCommentLength)
        return CommentWall::beyond;
    return CommentWall::none;
}

QString AddReviewModel::counterText() const {
    return QStringLiteral("%1/%2").arg(commentLength()).arg(kMaxCommentLength);
}

bool AddReviewModel::toggle(QSet<QString> &set, const QString &option) {
    // remove() returns true if the option was in the set, so one call both tests and deselects.
    const bool selected = !set.remove(option);
    if (selected)
        set.insert(option);
    Q_EMIT changed();
    return selected;
}

// QSet has no stable order, so the walk follows the list; a chosen option missing from it is
// dropped.
QStringList AddReviewModel::inListOrder(const QStringList &list, const QSet<QString> &chosen) {
    QStringList out;
    for (const QString &option : list) {
        if (chosen.contains(option))
            out << option;
    }
    return out;
}

QStringList AddReviewModel::selectedPros() const { return inListOrder(prosOptions(), mPros); }

QStringList AddReviewModel::selectedCons() const { return inListOrder(consOptions(), mCons); }

void AddReviewModel::setSubmitting(bool on) {
    if (mSubmitting == on)
        return;
    mSubmitting = on;
    Q_EMIT changed();
}

void AddReviewModel::setCounterFlash(bool on) {
    if (mCounterFlash == on)
        return;
    mCounterFlash = on;
    Q_EMIT changed();
}

ProviderReview AddReviewModel::buildReview(const QString &author, const QDateTime &createdAt) const {
    ProviderReview review;
    review.id = QStringLiteral("local");
    review.providerId = mProviderId;
    review.tariffId = mTariffId;
    review.author = author;
    review.rating = mRating;
    review.comment = trimmedComment();
    review.pros = selectedPros();
    review.cons = selectedCons();
    review.createdAt = createdAt;
    return review;
}

// Rest is 1.0; the pop starts near 0.7, peaks at 1.2 at v = 0.55, where both branches meet, and
// settles back to 1.0 at v = 1.
double AddReviewModel::starPopScale(double v) {
    if (v <= 0)
        return 1.0;
    if (v <= 0.55)
        return 0.7 + 0.5 * AppCurves::easeOutCubic(v / 0.55);
    return 1.2 - 0.2 * AppCurves::easeIn((v - 0.55) / 0.45);
}

double AddReviewModel::jackpotGlowOpacity(double v) {
    const double g = AppCurves::easeOut(std::clamp(v, 0.0, 1.0));
    // Without this the glow would stand at its full 0.22 before the animation starts.
    if (g <= 0.001)
        return 0;
    return (1 - g) * 0.22;
}

#include "moc_add_review_model.cpp"
