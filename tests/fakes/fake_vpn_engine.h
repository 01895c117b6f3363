#pragma once

#include "vpn_engine/vpn_engine_platform.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QQueue>

#include <memory>
#include <variant>

// The VPN engine in tests, scripted per method (by its member function's name). Each call takes
// the next queued answer of its method, else the method's standing answer, else "nothing". An
// answer is a value, a failure or silence (never answers), each optionally after a delay on the
// App's clock. "Nothing" is none for the core version, not ready for the readiness check, done
// for the commands, and a failure (kNoAnswer) for the other queries, so the App falls back to
// what it knows. Every call is recorded with its request; status events are sent by hand.
class FakeVpnEngine : public VpnEnginePlatform {
    Q_OBJECT
public:
    static constexpr const char *kNoAnswer = "NO_ANSWER";

    struct Answer {
        using Value = std::variant<std::monostate, qint64, QString, VpnTunnelReadiness, VpnDeviceIdentity>;
        enum class Kind { value, failure, never };
        Kind kind = Kind::value;
        Value value;
        VpnEngineFailure failure;
        qint64 delayMs = 0;

        static Answer of(std::nullptr_t, qint64 delayMs = 0) { return {Kind::value, {}, {}, delayMs}; }
        static Answer of(qint64 number, qint64 delayMs = 0) { return {Kind::value, number, {}, delayMs}; }
        static Answer of(int number, qint64 delayMs = 0) { return of(qint64(number), delayMs); }
        static Answer of(QString text, qint64 delayMs = 0) { return {Kind::value, std::move(text), {}, delayMs}; }
        static Answer of(const char *text, qint64 delayMs = 0) { return of(QString::fromUtf8(text), delayMs); }
        static Answer of(VpnTunnelReadiness state, qint64 delayMs = 0) { return {Kind::value, std::move(state), {}, delayMs}; }
        static Answer of(VpnDeviceIdentity device, qint64 delayMs = 0) { return {Kind::value, std::move(device), {}, delayMs}; }
        static Answer error(QString code, QString message, qint64 delayMs = 0) {
            return {Kind::failure, {}, VpnEngineFailure{std::move(code), std::move(message)}, delayMs};
        }
        // The engine says it cannot work on this device.
        static Answer unavailable() {
            return error(QString::fromLatin1(VpnEngineFailure::kUnavailable), QStringLiteral("no engine"));
        }
        static Answer never() { return {Kind::never, {}, {}, 0}; }
    };

    struct Call {
        QString method;
        std::optional<VpnEngineStartRequest> start; // startEngine's request
        QString url;                                // probeTunnelHttp's address
        qint64 atMs = 0;                            // the App's clock when the call was made
    };

    // A fresh fake, registered as the process's engine (the test main registers one before every
    // test; installed() finds it).
    static std::shared_ptr<FakeVpnEngine> install();
    static FakeVpnEngine &installed();

    // Answers of one method: queued ones are used once each, in order; the standing one after.
    void queue(const QString &method, Answer answer) { mQueued[method].enqueue(std::move(answer)); }
    void setAnswer(const QString &method, Answer answer) { mStanding.insert(method, std::move(answer)); }

    void emitStatus(const VpnEngineStatusEvent &event) { Q_EMIT statusChanged(event); }

    QCoro::Task<VpnEngineDone> initializeEngine() override;
    QCoro::Task<VpnEngineDone> startEngine(VpnEngineStartRequest request) override;
    QCoro::Task<VpnEngineDone> stopEngine() override;
    QCoro::Task<VpnEngineResult<std::optional<QString>>> getCoreVersion() override;
    QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> ensureSystemExtensionReady() override;
    QCoro::Task<VpnEngineDone> clearTunnelLastError() override;
    QCoro::Task<VpnEngineDone> installBundledGeo() override;
    QCoro::Task<VpnEngineResult<QString>> getSystemVpnState() override;
    QCoro::Task<VpnEngineResult<QString>> getTunnelLastError() override;
    QCoro::Task<VpnEngineResult<qint64>> getTunnelTrafficBytes() override;
    QCoro::Task<VpnEngineResult<qint64>> probeTunnelHttp(QString url) override;
    QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo() override;

    QList<Call> calls;
    QStringList methods() const;
    // When each call of method was made, in order.
    QList<qint64> callTimes(const QString &method) const;
    int answeredCount = 0; // calls that reached their answer (late ones included)

private:
    // Records the call, waits as scripted and gives its answer.
    QCoro::Task<Answer> answer(Call call);

    QHash<QString, QQueue<Answer>> mQueued;
    QHash<QString, Answer> mStanding;
};
