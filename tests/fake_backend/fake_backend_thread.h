#pragma once

#include "fake_backend.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <condition_variable>
#include <mutex>

#include <functional>
#include <utility>

// A FakeBackend on a thread of its own: it keeps answering and streaming while the test holds
// its own (UI) thread busy. Everything that touches the backend runs on that thread through
// call(), which waits for it.
//
//   FakeBackendThread server;
//   server.call([](FakeBackend &b) { b.setAnswer("GET", "/x", FakeResponse::empty(204)); });
//   const qint64 sent = server.get([](FakeBackend &b) { return b.streamedBytes(); });
class FakeBackendThread {
public:
    FakeBackendThread();
    ~FakeBackendThread();
    FakeBackendThread(const FakeBackendThread &) = delete;
    FakeBackendThread &operator=(const FakeBackendThread &) = delete;

    bool isListening() const { return !mBaseUrl.isEmpty(); }
    QString baseUrl() const { return mBaseUrl; }

    // Runs fn on the backend's thread and waits for it.
    void call(const std::function<void(FakeBackend &)> &fn);
    template <typename Fn>
    auto get(Fn fn) {
        decltype(fn(std::declval<FakeBackend &>())) value{};
        call([&](FakeBackend &backend) { value = fn(backend); });
        return value;
    }

    // Blocks the calling thread (as a busy UI thread would be) until the backend has streamed more
    // than `after` bytes in all, or the deadline passes; the total then. Woken by each chunk sent.
    qint64 waitForStreamedBeyond(qint64 after, QDeadlineTimer deadline);

private:
    std::mutex mStreamMutex;
    std::condition_variable mStreamed;
    qint64 mStreamedTotal = 0; // guarded by mStreamMutex
    QThread mThread;
    QObject *mContext = nullptr; // lives on mThread
    FakeBackend *mBackend = nullptr;
    QString mBaseUrl;
};
