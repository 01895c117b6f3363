#pragma once

#include <QtCore/QLoggingCategory>

// Developer logs of the reviews area: review polls, publishing, eligibility and complaints
// ("reviews"), the report thread with the platform's team ("reports").
Q_DECLARE_LOGGING_CATEGORY(lcReviews)
Q_DECLARE_LOGGING_CATEGORY(lcReports)
