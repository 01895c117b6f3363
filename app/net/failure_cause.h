#pragma once

#include "utils/errors.h"

#include <QtCore/QString>

#include <exception>

// Why talking to a server failed, in the four ways a person can act on: their own network is
// down, the server cannot be reached or does not answer, it answered with an error, or what it
// sent cannot be read. Every screen's failure line is built from this one verdict, so no screen
// blames the user's network for a server's fault.
enum class FailureCause {
    noNetwork,
    serverUnreachable,
    serverError,
    unreadableAnswer,
    other, // not a server's failure (a local store, a rule): the screen's own sentence stays
};

// A server answered with a status that is no success. Its text reads "Bad state: " + message, as
// the StateError it replaces.
class ServerStatusError : public StateError {
public:
    ServerStatusError(int statusCode, const QString &message) : StateError(message), statusCode(statusCode) {}
    int statusCode;
};

// A server answered, but not in a shape that can be read (not JSON, a field missing).
class UnreadableAnswerError : public StateError {
public:
    using StateError::StateError;
};

FailureCause failureCauseOf(const std::exception &error);
FailureCause failureCauseOf(const std::exception_ptr &error);
// The cause of the exception being handled (inside a catch block).
FailureCause caughtFailureCause();

// A short mark for a subtitle ("Нет сети", "Сервер не отвечает", ...); empty for other.
QString failureCauseMark(FailureCause cause);
// A sentence with what to do ("Сервер не отвечает. Попробуйте ещё раз чуть позже."); empty for
// other.
QString failureCauseSentence(FailureCause cause);
// "<lead> <sentence>" for a server's failure, fallback for any other.
QString failureLine(const QString &lead, FailureCause cause, const QString &fallback);
