#include "utils/detach.h"

#include "utils/errors.h"

#include <exception>

namespace {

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
    try {
        co_await std::move(task);
    } catch (...) {
        logCaughtFailure(*category, label);
    }
}

} // namespace

QString caughtFailureText() { return failureText(std::current_exception()); }

void logCaughtFailure(const QLoggingCategory &category, const QString &label) {
    qCWarning(category).noquote() << label << "failed:" << caughtFailureText();
}

void detachTask(const QLoggingCategory &category, QString label, QCoro::Task<> task) {
    // The frame frees itself when the task ends (QCoro tasks are eager and self-owning once dropped).
    [[maybe_unused]] QCoro::Task<> running = runDetachedTask(&category, std::move(label), std::move(task));
}
