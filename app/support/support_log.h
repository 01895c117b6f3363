#pragma once

#include <QtCore/QLoggingCategory>

// Developer logs of the support area: tickets, messages and their polls ("support"), the ticket
// documents' watch ("support/tickets"), push messages and the device token ("push").
Q_DECLARE_LOGGING_CATEGORY(lcSupport)
Q_DECLARE_LOGGING_CATEGORY(lcSupportTickets)
Q_DECLARE_LOGGING_CATEGORY(lcPush)
