#pragma once

#include "reviews/provider_review.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <optional>

// The state of the add-review page apart from its widgets: rating, ticked pros and cons, the
// comment's counter, eligibility and publishing. The page plays the haptics and animations the
// answers below call for.
class AddReviewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCommentLength = 500;
    static constexpr double kInitialRating = 4.0;

    enum class Eligibility { pending, eligible, notEligible };
    enum class Body { loading, notEligible, form };
    // What a change of the comment calls for.
    enum class CommentWall { none, atLimit, beyond };

    AddReviewModel(QString providerId, std::optional<QString> tariffId, QObject *parent = nullptr);

    static const QStringList &prosOptions();
    static const QStringList &consOptions();

    const QString &providerId() const { return mProviderId; }
    const std::optional<QString> &tariffId() const { return mTariffId; }

    // The spinner only while signed in to the backend and the answer is still awaited.
    Body body(bool backendSignedIn) const;
    Eligibility eligibility() const { return mEligibility; }
    void setEligible(bool eligible);

    double rating() const { return mRating; }
    // Sets the rating to star (1..5); true when this tap plays the glow: the fifth star from a
    // rating that, rounded, was below five.
    bool tapStar(int star);

    const QString &comment() const { return mComment; }
    int commentLength() const { return int(mComment.size()); }
    bool commentAtLimit() const { return commentLength() == kMaxCommentLength; }
    CommentWall setComment(const QString &text);
    // "37/500".
    QString counterText() const;

    // Adds the option when absent, removes it when present; true when it became selected.
    bool togglePro(const QString &option) { return toggle(mPros, option); }
    bool toggleCon(const QString &option) { return toggle(mCons, option); }
    bool isProSelected(const QString &option) const { return mPros.contains(option); }
    bool isConSelected(const QString &option) const { return mCons.contains(option); }
    // The ticked options in the order of their list, whatever the order of the taps.
    QStringList selectedPros() const;
    QStringList selectedCons() const;

    bool submitting() const { return mSubmitting; }
    void setSubmitting(bool on);
    bool counterFlash() const { return mCounterFlash; }
    void setCounterFlash(bool on);

    // The trimmed comment; empty means nothing to publish.
    QString trimmedComment() const { return mComment.trimmed(); }
    // The review to publish: id "local", this page's provider and tariff, the given pseudonym and
    // time, the rating, the trimmed comment and the ticked options in list order.
    ProviderReview buildReview(const QString &author, const QDateTime &createdAt) const;

    // Scale of a star over its 240 ms pop (v from 0 to 1): 1 at rest, up from 0.7 to 1.2 by
    // v = 0.55, then back to 1.
    static double starPopScale(double v);
    // Opacity of the green glow behind the stars over its 200 ms (v from 0 to 1): 0.22 fading to 0;
    // nothing (0) at v = 0 and once faded.
    static double jackpotGlowOpacity(double v);

Q_SIGNALS:
    void changed();

private:
    bool toggle(QSet<QString> &set, const QString &option);
    static QStringList inListOrder(const QStringList &list, const QSet<QString> &chosen);

    QString mProviderId;
    std::optional<QString> mTariffId;
    Eligibility mEligibility = Eligibility::pending;
    double mRating = kInitialRating;
    QString mComment;
    QSet<QString> mPros;
    QSet<QString> mCons;
    bool mSubmitting = false;
    bool mCounterFlash = false;
};
