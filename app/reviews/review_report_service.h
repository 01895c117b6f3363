#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// How a complaint about a review ended, with the message bar's text.
struct ReviewReportOutcome {
    enum class Kind {
        sent,         // 2xx
        rejected,     // any other status
        noSession,    // no ID token: nothing was sent
        networkError, // no answer
    };
    Kind kind = Kind::networkError;
    QString message;

    bool operator==(const ReviewReportOutcome &) const = default;
};

// Complaints about reviews (abuse, spam). The confirmation dialog and the message bar belong to
// the screen (reviews/widgets/review_report_flow.h); this is the rest. Keeps no state.
class ReviewReportService {
public:
    // The complaint link shows only for a signed-in user.
    static bool canSubmit();

    // POST "/api/v1/review-reports" {"providerId", "reviewId"} with the bearer headers. Never
    // fails: a refusal carries its detail, a failure without an answer the sentence for its cause
    // (the raw error goes to the log).
    static QCoro::Task<ReviewReportOutcome> postReport(QString providerId, QString reviewId);

    // The detail of a refusal: this endpoint's "error" as a plain text when the body is a JSON
    // object holding a non-empty one, else "Код " + status (an "error" object included).
    static QString refusalDetail(int status, const QString &body);
};
