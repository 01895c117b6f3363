#pragma once

#include "net/answer_errors.h"
#include "utils/errors.h"

#include <QtCore/QString>

#include <exception>

// Why something failed, in the ways a person can act on. Every screen's failure line is built from
// this one verdict and failureCauseSentence, so no screen blames the user's network for a
// server's fault, and nobody reads a server's or Qt's own words.
enum class FailureCause {
    noNetwork,         // no name resolution, no route
    timedOut,          // connected, but no answer in time
    refused,           // the server refused the connection
    serverUnreachable, // the connection dropped or could not be made for another reason
    serverError,       // a 5xx status
    requestRejected,   // a 4xx status
    unreadableAnswer,  // not the shape the backend sends
    captivePortal,     // a network's login page answered instead of the server
    diskFull,
    readOnly,          // the data folder's file system is mounted read-only
    noPermission,      // the data folder may not be written by this user
    other, // no server's or disk's failure (a rule, the user's own input): the screen's own sentence stays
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
// The status of an answer that is no success, as a cause: 4xx the request's, else the server's.
FailureCause statusFailureCause(int statusCode);
// "<lead> <sentence>" for a server's or the disk's failure, fallback for any other.
QString failureLine(const QString &lead, FailureCause cause, const QString &fallback);
