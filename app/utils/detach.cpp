#include "utils/detach.h"
#include "utils/detached_tasks.h"

#include "utils/errors.h"
#include "reset_registry.h"

#include <QtCore/QHash>

#include <exception>

namespace {

// A reset between tests forgets the counts: a frame left suspended on a clock that is gone never
// ends, and one that ends after the reset is not counted again.
QHash<QString, int> &runningByLabel() {
    static QHash<QString, int> running;
    PELORA_REGISTER_RESET("DetachedTasks", [] { running.clear(); });
    return running;
}

QString failureText(const std::exception_ptr &error) {
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeException(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> runDetachedTask(const QLoggingCategory *category, QString label, QCoro::Task<> task) {
    ++runningByLabel()[label];
    try {
        co_await std::move(task);
    } catch (...) {
        logCaughtFailure(*category, label);
    }
    auto &running = runningByLabel();
    if (const auto it = running.find(label); it != running.end() && --*it <= 0)
        running.erase(it);
    emit DetachedTaskEvents::instance()->ended(label);
}

} // namespace

int detachedTasksRunning(const QString &label) { return runningByLabel().value(label); }

QHash<QString, int> detachedTasksByLabel() { return runningByLabel(); }

DetachedTaskEvents *DetachedTaskEvents::instance() {
    static DetachedTaskEvents events;
    return &events;
}

QString caughtFailureText() { return failureText(std::current_exception()); }

void logCaughtFailure(const QLoggingCategory &category, const QString &label) {
    qCWarning(category).noquote() << label << "failed:" << caughtFailureText();
}

void detachTask(const QLoggingCategory &category, QString label, QCoro::Task<> task) {
    // The frame frees itself when the task ends (QCoro tasks are eager and self-owning once dropped).
    [[maybe_unused]] QCoro::Task<> running = runDetachedTask(&category, std::move(label), std::move(task));
}
