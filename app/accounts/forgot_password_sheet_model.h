#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The logic of the sign-in screen's forgot-password sheet: asks the backend to mail a reset
// link to the address typed, then shows that it was sent. The sheet binds its field to email(),
// redraws on `changed` and calls detach() when it closes; results that arrive later change
// nothing. Plays no haptics.
class ForgotPasswordSheetModel : public QObject {
    Q_OBJECT
public:
    explicit ForgotPasswordSheetModel(const QString &initialEmail, QObject *parent = nullptr);

    const QString &email() const { return mEmail; }
    void setEmail(const QString &text);
    bool busy() const { return mBusy; }
    bool sent() const { return mSent; }
    const std::optional<QString> &error() const { return mError; }
    // The trimmed address the mail went to, for the sent view.
    const QString &sentTo() const { return mSentTo; }
    bool detached() const { return mDetached; }

    // The sheet's rule for a trimmed address: not empty and holding an "@" (the backend judges
    // the rest).
    static bool acceptsAddress(const QString &trimmed);

    // The button, or the field's action key; ignored while a request runs.
    QCoro::Task<> send();

    void detach() { mDetached = true; }

Q_SIGNALS:
    void changed();

private:
    QString mEmail;
    QString mSentTo;
    bool mBusy = false;
    bool mSent = false;
    bool mDetached = false;
    std::optional<QString> mError;
};
