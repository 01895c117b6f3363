#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the forgot-password sheet and the recovery page share: an address field, a request that
// mails a reset link to it, a busy guard and the sent view. The view binds its field to email(),
// redraws on `changed` and calls detach() when it closes; results that arrive later change
// nothing. Each form has its own address rule, failure wording and haptics.
class PasswordResetModel : public QObject {
    Q_OBJECT
public:
    const QString &email() const { return mEmail; }
    void setEmail(const QString &text);
    bool busy() const { return mBusy; }
    bool sent() const { return mSent; }
    const std::optional<QString> &error() const { return mError; }
    // The trimmed address the mail went to, for the sent view.
    const QString &sentTo() const { return mSentTo; }
    bool detached() const { return mDetached; }

    void detach() { mDetached = true; }

Q_SIGNALS:
    void changed();

protected:
    struct Form {
        bool (*acceptsAddress)(const QString &trimmed);
        const char *label;        // for the log
        QString fallbackFailure;  // when the backend gives no message
        bool emptyMessageFallsBack; // an empty message from the backend reads as the fallback
    };

    PasswordResetModel(QString initialEmail, QObject *parent);

    // Ignored while a request runs or once detached.
    QCoro::Task<> request(const Form &form);
    virtual void onRefusedAddress() {}
    virtual void onSending() {}

private:
    QString mEmail;
    QString mSentTo;
    bool mBusy = false;
    bool mSent = false;
    bool mDetached = false;
    std::optional<QString> mError;
};
