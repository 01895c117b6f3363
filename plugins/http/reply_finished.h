#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

#include "suspended_frames.h"

#include <coroutine>

// Awaits the end of a reply and resumes the awaiting coroutine from the event loop, never from
// inside the reply's own finished signal. An abort called from a deadline timer or a readyRead
// handler finishes the reply synchronously; a caller resumed right there may destroy the
// network manager, the reply or the timer still running under Qt's feet.
//   if (!co_await ReplyFinished(raw)) ... the reply was destroyed meanwhile (its manager went)
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply *reply) : mReply(reply) {}

    bool await_ready() const noexcept { return !mReply || mReply->isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiter) {
        QObject *loop = QCoreApplication::instance();
        // The handle is resumed once: by the queued finish, or by the reply's destruction.
        auto resumed = std::make_shared<bool>(false);
        // A queued resumption still pending when the event loop ends is discarded with it.
        SuspendedFrames::add(awaiter.address());
        const auto resumeLater = [loop, awaiter, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            QMetaObject::invokeMethod(
                loop,
                [awaiter] {
                    SuspendedFrames::remove(awaiter.address());
                    awaiter.resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(mReply.data(), &QNetworkReply::finished, loop, resumeLater, Qt::DirectConnection);
        QObject::connect(mReply.data(), &QObject::destroyed, loop, resumeLater, Qt::DirectConnection);
    }

    // Whether the reply still exists and finished.
    bool await_resume() const noexcept { return mReply && mReply->isFinished(); }

private:
    QPointer<QNetworkReply> mReply;
};
