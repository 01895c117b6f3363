#pragma once

// What the files of SupportChatModel share: small steps used by more than one of them.

#include "support/support_chat_service.h"

#include "accounts/auth_state_notifier.h"
#include "haptics/app_haptics.h"
#include "support/support_user_tickets_listener.h"
#include "identity/firebase_bootstrap.h"
#include "support/support_hub_labels.h"
#include "support/support_log.h"
#include "support/support_message_templates.h"
#include "support/support_unread_service.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/iso_instant.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"

#include <QtCore/QTimeZone>

#include <algorithm>

inline std::optional<QString> chatModelTrimmedOrNone(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

inline QString chatModelTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

inline void chatModelDetach(const char *label, QCoro::Task<> task) {
    detachTask(lcSupport(), QString::fromLatin1(label), std::move(task));
}

inline QString chatModelErrorText(const std::exception &e) { return describeException(e); }

// Marks the ticket read, then asks for the unread count: asked at the same time, the count could
// be answered before the ticket was read and the tab's dot would stay until the next refresh.
inline QCoro::Task<> chatModelReadThenCount(QString ticketId) {
    try {
        co_await SupportChatService::instance().markTicketRead(ticketId);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "marking the ticket read failed:" << chatModelErrorText(e);
    }
    co_await SupportUnreadService::instance().refresh();
}
