#pragma once

#include "vpn_engine/vpn_engine_platform.h"

#include <QtCore/QMap>
#include <QtCore/QList>
#include <QtCore/QQueue>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// The VPN engine in tests, scripted per method by its member (`queue(&VpnEnginePlatform::startEngine,
// ...)`), so a renamed method fails to compile its tests. Each call takes the next queued answer of
// its method, else the method's standing answer, else "nothing". An answer is a value, a failure or
// silence (never answers), each optionally after a delay on the App's clock. "Nothing" is none for
// the core version, not ready for the readiness check, done for the commands, and a failure for the
// other queries, so the App falls back to what it knows. Every call is recorded with its request;
// status events are sent by hand.
class FakeVpnEngine : public VpnEnginePlatform {
    Q_OBJECT
public:
    // One of the engine's methods, as an index into its list (method() gives it).
    enum class Method {
        initializeEngine,
        startEngine,
        stopEngine,
        getCoreVersion,
        checkTunnelReadiness,
        clearTunnelLog,
        installBundledGeo,
        getSystemVpnState,
        readTunnelLog,
        getTunnelTrafficBytes,
        probeTunnelHttp,
        getDeviceInfo,
    };

    // The method of a member of the engine's interface.
    template <typename Member>
    static Method method(Member member);
    static Method method(Method method) { return method; }

    struct Answer {
        using Value = std::variant<std::monostate, qint64, QString, VpnTunnelReadiness, VpnDeviceIdentity, VpnEngineState>;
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
        static Answer of(VpnEngineState state, qint64 delayMs = 0) { return {Kind::value, state, {}, delayMs}; }
        static Answer error(VpnEngineFailure::Code code, QString message, qint64 delayMs = 0) {
            return {Kind::failure, {}, VpnEngineFailure{code, std::move(message), {}, {}, {}}, delayMs};
        }
        // A start the engine refused for what stands in its way.
        static Answer refused(VpnEngineProblem problem, QString subject = {}) {
            return {Kind::failure, {}, VpnEngineFailure{VpnEngineFailure::Code::startFailed, QStringLiteral("refused"), problem, std::move(subject), {}}, 0};
        }
        // The engine says it cannot work on this device.
        static Answer unavailable() { return error(VpnEngineFailure::Code::unavailable, QStringLiteral("no engine")); }
        static Answer never() { return {Kind::never, {}, {}, 0}; }
    };

    struct Call {
        Method method;
        std::optional<VpnEngineStartRequest> start; // startEngine's request
        QString url;                                // probeTunnelHttp's address
        qint64 atMs = 0;                            // the App's clock when the call was made

        template <typename Member>
        bool is(Member member) const { return method == FakeVpnEngine::method(member); }
    };

    // A fresh fake, registered as the process's engine (the test main registers one before every
    // test; installed() finds it).
    static std::shared_ptr<FakeVpnEngine> install();
    static FakeVpnEngine &installed();

    // Answers of one method: queued ones are used once each, in order; the standing one after.
    template <typename Member>
    void queue(Member member, Answer answer) { mQueued[method(member)].enqueue(std::move(answer)); }
    template <typename Member>
    void setAnswer(Member member, Answer answer) { mStanding.insert(method(member), std::move(answer)); }

    void emitStatus(const VpnEngineStatusEvent &event) { Q_EMIT statusChanged(event); }

    QCoro::Task<VpnEngineDone> initializeEngine() override;
    QCoro::Task<VpnEngineDone> startEngine(VpnEngineStartRequest request) override;
    QCoro::Task<VpnEngineDone> stopEngine() override;
    // Kept apart from the calls: when the kill switch's block was lifted (App clock).
    QCoro::Task<VpnEngineDone> liftKillSwitch() override;
    QList<qint64> killSwitchLiftTimes;
    QCoro::Task<VpnEngineResult<std::optional<QString>>> getCoreVersion() override;
    QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> checkTunnelReadiness() override;
    QCoro::Task<VpnEngineDone> clearTunnelLog() override;
    QCoro::Task<VpnEngineDone> installBundledGeo() override;
    QCoro::Task<VpnEngineResult<VpnEngineState>> getSystemVpnState() override;
    QCoro::Task<VpnEngineResult<QString>> readTunnelLog() override;
    QCoro::Task<VpnEngineResult<qint64>> getTunnelTrafficBytes() override;
    QCoro::Task<VpnEngineResult<qint64>> probeTunnelHttp(QString url) override;
    QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo() override;

    QList<Call> calls;
    // The methods called, in order.
    QList<Method> methods() const;
    template <typename Member>
    int countOf(Member member) const { return int(methods().count(method(member))); }
    // When each call of the method was made, in order.
    template <typename Member>
    QList<qint64> callTimes(Member member) const { return callTimes(method(member)); }
    QList<qint64> callTimes(Method method) const;
    int answeredCount = 0; // calls that reached their answer (late ones included)

private:
    // Records the call, waits as scripted and gives its answer.
    QCoro::Task<Answer> answer(Call call);

    QMap<Method, QQueue<Answer>> mQueued;
    QMap<Method, Answer> mStanding;
};

template <typename Member>
FakeVpnEngine::Method FakeVpnEngine::method(Member member) {
    using P = VpnEnginePlatform;
    int index = 0;
    std::optional<Method> found;
    const auto check = [&](auto candidate) {
        if constexpr (std::is_same_v<decltype(candidate), Member>) {
            if (candidate == member)
                found = Method(index);
        }
        ++index;
    };
    // In the order of Method.
    check(&P::initializeEngine);
    check(&P::startEngine);
    check(&P::stopEngine);
    check(&P::getCoreVersion);
    check(&P::checkTunnelReadiness);
    check(&P::clearTunnelLog);
    check(&P::installBundledGeo);
    check(&P::getSystemVpnState);
    check(&P::readTunnelLog);
    check(&P::getTunnelTrafficBytes);
    check(&P::probeTunnelHttp);
    check(&P::getDeviceInfo);
    if (!found)
        throw std::logic_error("FakeVpnEngine: not a method of the engine");
    return *found;
}
