#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The logic of the password recovery page the profile opens: checks the address strictly,
// asks the backend to mail a reset link and shows that it was sent. The page binds its field to
// email(), redraws on `changed` and calls detach() when it closes; results that arrive later
// change nothing.
class RecoveryScreenModel : public QObject {
    Q_OBJECT
public:
    explicit RecoveryScreenModel(const std::optional<QString> &initialEmail, QObject *parent = nullptr);

    const QString &email() const { return mEmail; }
    void setEmail(const QString &text);
    bool busy() const { return mBusy; }
    bool sent() const { return mSent; }
    const std::optional<QString> &error() const { return mError; }
    // The trimmed address the mail went to, for the sent view.
    const QString &sentTo() const { return mSentTo; }
    bool detached() const { return mDetached; }

    // The page's rule for a trimmed address: the whole text is one or more characters that are
    // neither "@" nor white space, "@", one or more such characters, ".", one or more such.
    static bool acceptsAddress(const QString &trimmed);

    // The button; ignored while a request runs.
    QCoro::Task<> submit();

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
