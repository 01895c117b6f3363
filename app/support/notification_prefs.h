#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The user's two push switches in the preferences store (a missing key reads as on): changes of
// a proposal request's status, and support messages. Holds nothing; reads the store every call.
class NotificationPrefs {
public:
    static constexpr const char *kProposalStatusKey = "notif_proposal_status";
    static constexpr const char *kSupportMessageKey = "notif_support_message";

    static NotificationPrefs &instance();

    QCoro::Task<bool> proposalStatusEnabled();
    QCoro::Task<bool> supportMessageEnabled();
    // A failed write is logged, not thrown: the switch keeps showing the new value.
    QCoro::Task<> setProposalStatusEnabled(bool enabled);
    QCoro::Task<> setSupportMessageEnabled(bool enabled);

    // Whether a push of this type may be shown and routed: "proposal_status" follows the first
    // switch; "support_message", "support_confirm", "support_status" and "report_message" the
    // second; every other text (compared exactly, case-sensitive; the empty one too) is allowed.
    QCoro::Task<bool> shouldShowType(QString type);

private:
    NotificationPrefs() = default;
};
