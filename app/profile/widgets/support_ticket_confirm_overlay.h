#pragma once

#include "support/support_user_tickets_listener.h"
#include "utils/app_clock.h"

#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CatalogController;
class KitButton;
class KitLabel;
class QVariantAnimation;

// The question "Ваш вопрос решен?" for one waiting ticket, over the whole window: a dimming
// surface that takes all input and, centred on it, a dark card (the same in both themes) with
// the number of waiting tickets (from two), the provider's title, and the two answers.
class SupportTicketConfirmPrompt : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kCardFill = 0xFF0A0A0F;
    static constexpr QRgb kCardText = 0xFFF5F5FA;
    static constexpr QRgb kRemainsFill = 0xFF2563EB;
    // The card's widest, centred beyond it: a wide window gets a dialog, not a banner.
    static constexpr int kMaxCardWidth = 512;

    explicit SupportTicketConfirmPrompt(const SupportTicketAwaitingConfirm &ticket, QWidget *parent = nullptr);

    const SupportTicketAwaitingConfirm &ticket() const { return mTicket; }
    void setTicket(const SupportTicketAwaitingConfirm &ticket) { mTicket = ticket; }
    // The badge "Ожидает ответа: " + count shows from two waiting tickets.
    void setWaitingCount(int count);
    void setProviderTitle(const QString &title);
    // While an answer is being sent both buttons are disabled; the one that sends shows a spinner.
    void setBusy(bool busy, bool solvedRunning);

    QWidget *card() const { return mCard; }
    KitLabel *badge() const { return mBadge; }
    KitLabel *titleLabel() const { return mTitle; }
    KitLabel *providerLabel() const { return mProvider; }
    KitLabel *messageLabel() const { return mMessage; }
    KitButton *closeButton() const { return mClose; }
    KitButton *remainsButton() const { return mRemains; }
    KitButton *laterButton() const { return mLater; }

signals:
    // A tap on "Закрыть тикет" (true) or "Проблема осталась" (false).
    void choiceMade(bool solved);
    // "Позже" or Escape: the question waits.
    void putOffRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    SupportTicketAwaitingConfirm mTicket;
    QWidget *mCard;
    KitLabel *mBadge;
    KitLabel *mTitle;
    KitLabel *mProvider;
    KitLabel *mMessage;
    KitButton *mClose;
    KitButton *mRemains;
    KitButton *mLater;
};

// Laid over the root navigator rather than pushed on it, so no page, dialog or sheet can hide the
// question while it waits for an answer. It shows the first ticket of the listener's awaitingConfirm and passes the
// user's answer on; the prompt goes away, or moves on to the next ticket, when the listener no
// longer lists the ticket. Where it shows nothing, input goes through to the pages beneath.
//
// One answer at a time: from the tap until the listener's write has ended both buttons are
// disabled, and taps meanwhile are ignored. A failed write shows "Не удалось отправить: " with
// the error in the message bar and keeps the prompt. A write that could not reach the backend
// is kept (SupportConfirmAnswerQueue, in the preferences) and sent when the backend answers
// again or at the next start; its ticket is not asked about while its answer is kept. "Позже"
// or Escape puts the question off: the ticket keeps waiting and is asked about again after
// kAskAgainMs (hours: an answer of "later" is not asked again within the same sitting), so the
// prompt never locks the application.
//
// The prompt takes the keyboard, so it never comes in the middle of what the user is doing: it
// waits until no key or click has come for kIdleBeforeAskMs (a sign-in just made, a message
// being typed), except on the support tab, where it belongs, and never while a sheet, dialog or
// menu is open. Its first focus is on "Позже", the answer that changes nothing.
class SupportTicketConfirmLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwitchMs = 350;
    static constexpr qint64 kAskAgainMs = 4 * 60 * 60 * 1000;
    static constexpr qint64 kIdleBeforeAskMs = 3000;
    static constexpr const char *kQueuedMessage = "Нет связи с сервером. Ответ отправится, когда связь вернётся.";

    // Starts the listener (SupportUserTicketsListener::ensureStarted) and follows its list.
    explicit SupportTicketConfirmLayer(QWidget *parent = nullptr);
    ~SupportTicketConfirmLayer() override;

    // The prompt of the first waiting ticket; null when none waits.
    SupportTicketConfirmPrompt *prompt() const { return mPrompt; }
    // The prompt fading out after its ticket left the list; null once it has gone.
    SupportTicketConfirmPrompt *outgoingPrompt() const { return mOutgoing; }
    // The cross-fade between two prompts (or a prompt and nothing).
    QVariantAnimation *switchAnimation() const { return mSwitch; }
    bool isBusy() const { return mBusy; }

    // The title of a ticket's provider: its name in the catalogue above context, else its id.
    static QString providerTitle(const QObject *context, const QString &providerId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void switchTo(std::optional<SupportTicketAwaitingConfirm> ticket);
    void applySwitch(qreal progress);
    void finishSwitch();
    void refreshTexts();
    void watchCatalog();
    void setBlocking(bool blocking);
    void setBusy(bool busy, bool solved = true);
    void choose(bool solved);
    void putOff();
    void armAskAgain();
    // Whether a prompt coming now would take the keyboard from a user at work; if so, arms a
    // look again for when the user has been idle long enough.
    bool userBusy();
    // A sheet, dialog, menu or window-modal dialog is open in this window.
    bool modalOpen() const;
    void onKeptAnswerSent(const QString &ticketId);
    QCoro::Task<bool> submitChoice(bool solved, QString ticketId);

    QPointer<Observable<SupportTicketsAwaitingConfirm>> mList;
    SupportTicketsAwaitingConfirm mTickets;
    QPointer<SupportTicketConfirmPrompt> mPrompt;
    QPointer<SupportTicketConfirmPrompt> mOutgoing;
    QVariantAnimation *mSwitch;
    QPointer<CatalogController> mCatalog;
    QMetaObject::Connection mCatalogChanged;
    QMetaObject::Connection mFocusWatch; // cut first in the destructor: deleting children moves the focus
    QPointer<QWidget> mFocusBefore;
    bool mBlocking = false;
    bool mBusy = false;
    QHash<QString, qint64> mPutOffUntil; // ticket id -> when to ask again
    ClockTimer mAskAgain;
    ClockTimer mAskWhenIdle;
    std::optional<qint64> mLastInputMs;
};
