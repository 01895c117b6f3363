// SupportChatModel: sending a message, closing and escalating the ticket.

#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

// ---- sending --------------------------------------------------------------------------------

QCoro::Task<> SupportChatModel::send() {
    // Text and photo are taken before the first wait. Either one is enough: a photo with only
    // blanks typed is sent with an empty text.
    const QString text = mEntry.text().trimmed();
    const std::optional<QByteArray> photo = mEntry.image();
    if (text.isEmpty() && !photo)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool allowed = co_await mHost->ensureSupportAccount();
    if (!allowed || !alive())
        co_return;
    co_await AppHaptics::messageSendWeight(photo.has_value(), int(text.size()));
    if (!alive())
        co_return;
    // The session may have ended during the waits above; the composer is then emptied and nothing
    // is sent.
    if (!authenticated()) {
        mEntry.setTextFromModel(QString());
        update([&] { mEntry.setImage(std::nullopt); });
        co_return;
    }
    const QString uid = FirebaseBootstrap::activeUid().value_or(QString());
    // What was typed, as it was, for a restore after a failure.
    const QString typed = mEntry.text();
    // Identifies the conversation the message leaves from. A connect started while the message is
    // on its way changes the epoch, and the restore below is then skipped.
    const quint64 epoch = mConversation.epoch();
    const std::optional<QString> provider = activeProviderId();
    // Both refusals, a closed report and a missing provider, come before the composer is cleared,
    // so what was typed stays in place.
    if (reportMode()) {
        if (reportClosed()) {
            co_await AppHaptics::errorTremor();
            if (alive())
                mHost->showMessage(QStringLiteral("Это обращение закрыто для новых сообщений."));
            co_return;
        }
    } else if (!provider || provider->isEmpty()) {
        co_await AppHaptics::errorTremor();
        if (alive())
            mHost->showMessage(QStringLiteral("Сейчас этот чат недоступен. Попробуйте позже."));
        co_return;
    }
    // Cleared before the request, so the next message can be typed while this one is on its way.
    mEntry.setTextFromModel(QString());
    update([&] { mEntry.setImage(std::nullopt); });
    mHost->keepComposerFocusAfterSend();
    // The catch block only records the failure, because C++ does not allow co_await inside a
    // handler; the haptics and the message follow after it.
    std::optional<QString> failure;
    try {
        // No wait lies between the checks above and this line, so the mode is still the one that
        // was checked and the provider is not empty in the else branch.
        if (reportMode()) {
            co_await ReportsService::instance().sendMessage(uid, photo, text);
        } else {
            QString providerId = *provider;
            co_await SupportChatService::instance().sendUserMessage(uid, photo, providerId, text);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support send failed:" << chatModelErrorText(e);
        failure = userFailureText(e, QStringLiteral("Попробуйте ещё раз."));
    }
    if (!alive())
        co_return;
    if (failure) {
        co_await AppHaptics::errorTremor();
        if (!alive())
            co_return;
        // The message is shown even if the user has moved to another conversation; only the
        // restore depends on the epoch and a blank composer.
        mHost->showMessage(QStringLiteral("Не отправлено. ") + *failure);
        // Nothing is lost: into the same conversation, and only when the user has not started
        // something new meanwhile.
        if (mConversation.epoch() == epoch && mEntry.isBlank()) {
            // The untrimmed text goes back: " hello " was sent as "hello" but returns with its
            // blanks.
            mEntry.setTextFromModel(typed);
            update([&] { mEntry.setImage(photo); });
        }
    }
    // Reached after a failure as well as after a success.
    mHost->scrollToEnd();
}

// ---- closing and escalating -----------------------------------------------------------------

QCoro::Task<> SupportChatModel::confirmCloseTicket() {
    // Read before the confirmation, so the ticket closed is the one the user was asked about, even
    // if the conversation changes while the card is open.
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool confirmed = co_await mHost->confirmCloseTicket();
    if (!confirmed || !alive())
        co_return;
    std::optional<QString> failure;
    try {
        QString ticketCopy = *ticket;
        co_await SupportChatService::instance().closeSupportTicket(ticketCopy);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "ticket close failed:" << chatModelErrorText(e);
        failure = userFailureText(e, QStringLiteral("Попробуйте ещё раз."));
    }
    // The composer and the conversation are left alone on failure; the user only gets the message
    // and may try again.
    if (failure) {
        if (!alive())
            co_return;
        co_await AppHaptics::errorTremor();
        if (alive())
            mHost->showMessage(QStringLiteral("Не закрыто. ") + *failure);
        co_return;
    }
    co_await AppHaptics::pickerRow();
    if (!alive())
        co_return;
    // The ticket is already closed at this point, so a failed reload is only logged and not
    // reported as a failed close.
    try {
        co_await mHost->refreshSupportTicketsList();
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "ticket list reload after a close failed:" << chatModelErrorText(e);
    }
    if (alive())
        Q_EMIT changed();
}

QCoro::Task<> SupportChatModel::escalateActiveTicket() {
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool allowed = co_await mHost->ensureSupportAccount();
    if (!allowed || !alive())
        co_return;
    // Read after the account gate, unlike in confirmCloseTicket: the ticket bound at this moment
    // is the one escalated.
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QString ticketCopy = *ticket;
    const bool accepted = co_await SupportChatService::instance().escalateTicket(ticketCopy);
    if (!alive())
        co_return;
    if (accepted) {
        mHost->showMessage(QStringLiteral("Обращение передано в ThePelora"));
        // The report is not opened from here. The intent goes through the shell and comes back by
        // consumePendingSupportIntent, which sees openReport and asks the host for the report, as
        // for any other request.
        SupportOpenIntent intent;
        intent.openReport = true;
        intent.reportSource = QStringLiteral("escalated_ticket");
        intent.contextProviderId = activeProviderId();
        // The answer comes later: a page the user opened meanwhile stays.
        AppShellService::instance().openSupport(std::move(intent), AppShellService::PagesOverShell::Keep);
        co_return;
    }
    co_await AppHaptics::errorTremor();
    if (alive())
        mHost->showMessage(QStringLiteral("Не удалось передать в ThePelora."));
}
