#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <utility>

// Work that nobody awaits. A QCoro task runs on its own once started, so dropping it "detaches"
// it, but whatever it throws would then vanish with its frame. Every fire-and-forget task goes
// through detachTask instead: it runs to its end, and an escaping exception is logged in
// category as "<label> failed: <what>" (never rethrown into the event loop).
//
//     detachTask(lcSync(), "UserCloudSyncService.pull", pullHttpOnce());
//
// The category must live as long as the task (those of Q_LOGGING_CATEGORY live for the process).
void detachTask(const QLoggingCategory &category, QString label, QCoro::Task<> task);

template <typename T>
void detachTask(const QLoggingCategory &category, QString label, QCoro::Task<T> task) {
    detachTask(category, std::move(label),
               [](QCoro::Task<T> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task)));
}

// From inside a catch block: logs the exception being handled as "<label> failed: <what>".
void logCaughtFailure(const QLoggingCategory &category, const QString &label);

// From inside a catch block: the text of the exception being handled ("unknown error" for one
// that is no std::exception), for log lines of another shape.
QString caughtFailureText();
