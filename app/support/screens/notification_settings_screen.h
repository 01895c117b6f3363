#pragma once

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitSwitch;
class QStackedLayout;

// The push-notification settings: a spinner until both switches were read, then the note and the
// switches "Статус запроса КП" and "Сообщения поддержки". A toggle shows at once and is then
// stored; the page does not read the store again while it is shown. Objects:
// "NotificationSettingsScreen", "notificationSettingsLoading", "notificationSettingsList",
// "notifProposalStatusSwitch", "notifSupportMessageSwitch".
class NotificationSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationSettingsScreen(QWidget *parent = nullptr);

    bool isLoading() const { return mLoading; }
    KitSwitch *proposalStatusSwitch() const { return mProposalSwitch; }
    KitSwitch *supportMessageSwitch() const { return mSupportSwitch; }

private:
    QCoro::Task<> load();

    QStackedLayout *mStack;
    KitSwitch *mProposalSwitch = nullptr;
    KitSwitch *mSupportSwitch = nullptr;
    bool mLoading = true;
};
