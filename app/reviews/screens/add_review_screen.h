#pragma once

#include "reviews/add_review_model.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class KitLabel;
class KitTextArea;
class QStackedLayout;
class QVBoxLayout;
class QVariantAnimation;
class ReviewTagChip;
class StarRatingRow;

// Rates a provider (or one of its tariffs) with stars, ready-made pros and cons and a comment,
// and publishes it under a pseudonym. Pushed as a page whose result is true once a review was
// published; every other way out gives no value. Eligibility is asked once, on opening, when
// signed in to the backend.
class AddReviewScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddReviewScreen(QString providerId, std::optional<QString> tariffId = std::nullopt,
                             QWidget *parent = nullptr);

    AddReviewModel *model() const { return mModel; }
    AddReviewModel::Body shownBody() const { return mShown; }
    QList<QWidget *> starButtons() const { return mStars; }
    // Scale each star is drawn at now (1 at rest).
    qreal starScale(int star) const;
    QVariantAnimation *starPop(int star) const { return mStarPop.at(star - 1); }
    QVariantAnimation *jackpotGlow() const { return mGlow; }
    KitTextArea *commentField() const { return mComment; }
    KitLabel *counterLabel() const { return mCounter; }
    KitButton *submitButton() const { return mSubmit; }
    QList<ReviewTagChip *> proChips() const { return mProChips; }
    QList<ReviewTagChip *> conChips() const { return mConChips; }
    // What the submit button says, and a press answers, while the comment is blank.
    static QString blankCommentText();
    // Said as the page closes after a review is published.
    static QString publishedText();

private:
    QWidget *buildForm();
    // The form's steps, top to bottom.
    QWidget *buildStars();
    void addCommentFields(QVBoxLayout *column);
    QWidget *buildTagOptions(const QStringList &options, bool positive, QList<ReviewTagChip *> &chips);
    QWidget *buildSubmit();
    QWidget *buildNotEligible();
    void sync();
    void tapStar(int star);
    void onCommentEdited(const QString &text);
    void flashCounter();
    QCoro::Task<> loadEligibility();
    QCoro::Task<> submit();
    QCoro::Task<> dismiss();

    AddReviewModel *mModel;
    AddReviewModel::Body mShown = AddReviewModel::Body::loading;
    QStackedLayout *mBodies = nullptr;
    QWidget *mLoading = nullptr;
    QWidget *mNotEligible = nullptr;
    QWidget *mForm = nullptr;
    QList<QWidget *> mStars;
    QList<QVariantAnimation *> mStarPop;
    QVariantAnimation *mGlow = nullptr;
    QWidget *mGlowLayer = nullptr;
    StarRatingRow *mRatingRow = nullptr;
    KitLabel *mCounter = nullptr;
    KitTextArea *mComment = nullptr;
    QList<ReviewTagChip *> mProChips;
    QList<ReviewTagChip *> mConChips;
    KitButton *mSubmit = nullptr;
    quint64 mFlashEpoch = 0;
};
