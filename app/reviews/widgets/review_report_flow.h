#pragma once

#include "reviews/provider_review.h"

#include <qcoro/qcorotask.h>

class QWidget;

// The complaint about a review, from the card's "Пожаловаться": for a signed-in user, asks for
// confirmation (the dialog "review_report_confirm": "Отмена" or "Отправить жалобу"), then sends
// the complaint (ReviewReportService::postReport) and shows its outcome in the message bar for
// 4 s. A no, or a screen closed meanwhile, ends the flow silently; a screen closed before the
// answer arrives shows nothing. Never fails.
QCoro::Task<> submitReviewReport(QWidget *context, ProviderReview review);
