#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

// Base of the App's own exceptions: a message meant for logs or, where its thrower words it for
// them, the user.
class AppException : public std::exception {
public:
    explicit AppException(QString message) : mMessage(std::move(message)), mUtf8(mMessage.toUtf8()) {}
    const char *what() const noexcept override { return mUtf8.constData(); }
    const QString &message() const { return mMessage; }

private:
    QString mMessage;
    QByteArray mUtf8;
};

// A call made in a state that does not allow it; its text reads "Bad state: " + message.
class StateError : public AppException {
public:
    explicit StateError(const QString &message) : AppException(QStringLiteral("Bad state: ") + message) {}
};

// Text or data that does not have the expected shape.
class FormatException : public AppException {
public:
    using AppException::AppException;
};

// The text of any exception, for log lines such as "Firebase init: " + error.
inline QString describeException(const std::exception &e) {
    if (auto app = dynamic_cast<const AppException *>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}
