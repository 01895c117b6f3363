#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Opens the user's report thread with the platform's team from a page outside the support tab:
// asks for a full account and, when one was granted while the page is still shown, hands the
// request to the support tab (openSupport with openReport) and pops the page's navigator back
// to its first route, so the main shell with the support tab is in front. source:
// "provider_page" or "tariff_page". Failures of the account gate reach the caller.
QCoro::Task<> openPeloraReportFlow(QWidget *context, QString providerId, QString source);
