#pragma once

#include "vpn/engine/vpn_engine_channel.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QQueue>

#include <memory>

// The VPN engine's channel in tests, scripted per method. Each call takes the next queued
// answer of its method, else the method's standing answer, else null. An answer is a value, a
// platform error, "no such method" or silence (never answers), each optionally after a delay on
// the App's clock. Every call is recorded with its arguments; status events are sent by hand
// and reach listeners only while the status stream is listened to.
class FakeVpnEngineChannel : public VpnEngineChannel {
    Q_OBJECT
public:
    struct Answer {
        enum class Kind { value, platformError, missing, never };
        Kind kind = Kind::value;
        Json value;
        QString code;
        QString message;
        qint64 delayMs = 0;

        static Answer of(Json value, qint64 delayMs = 0) { return {Kind::value, std::move(value), {}, {}, delayMs}; }
        static Answer error(QString code, QString message, qint64 delayMs = 0) {
            return {Kind::platformError, nullptr, std::move(code), std::move(message), delayMs};
        }
        static Answer missingMethod() { return {Kind::missing, nullptr, {}, {}, 0}; }
        static Answer never() { return {Kind::never, nullptr, {}, {}, 0}; }
    };

    struct Call {
        QString method;
        Json arguments;
        qint64 atMs = 0; // the App's clock when the call was made
    };

    // A fresh fake, registered as the process's channel (the test main registers one before
    // every test; installed() finds it).
    static std::shared_ptr<FakeVpnEngineChannel> install();
    static FakeVpnEngineChannel &installed();

    // Answers of one method: queued ones are used once each, in order; the standing one after.
    void queue(const QString &method, Answer answer) { mQueued[method].enqueue(std::move(answer)); }
    void setAnswer(const QString &method, Answer answer) { mStanding.insert(method, std::move(answer)); }

    // Sends one event, or an error, on the status stream.
    void emitStatus(Json event);
    void emitStatusError(const QString &code, const QString &message);

    QCoro::Task<Json> invokeMethod(QString method, Json arguments) override;
    void listenStatus() override;
    void cancelStatus() override;

    QList<Call> calls;
    QStringList methods() const;
    // When each call of method was made, in order.
    QList<qint64> callTimes(const QString &method) const;
    bool listening() const { return mListening; }
    int listenCount = 0;
    int cancelCount = 0;
    int answeredCount = 0; // calls that reached their answer (late ones included)

private:
    Answer answerFor(const QString &method);

    QHash<QString, QQueue<Answer>> mQueued;
    QHash<QString, Answer> mStanding;
    bool mListening = false;
};
