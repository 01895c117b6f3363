#pragma once

#include "utils/errors.h"
#include "utils/json_reader.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

// One status event as the engine plug-in sent it, null included (the client decides what counts).
// A struct of its own, so that Qt's meta-type machinery never looks into the JSON type.
struct VpnEngineEvent {
    Json value;
};

// The VPN engine plug-in as the App reaches it: the method channel "vpn_engine" and the
// status event channel "vpn_engine/status". Arguments, results and events are the standard
// codec's values (null, flags, numbers, texts, lists, maps), carried as JSON so that the order
// of a map's keys survives. The Linux engine plug-in implements it and the host registers it;
// tests register a scriptable fake. Nothing is registered by default: every call then fails with
// MissingPluginException, which the client reads as "no engine on this device".
class VpnEngineChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kMethodChannel = "vpn_engine";
    static constexpr const char *kEventChannel = "vpn_engine/status";

    using QObject::QObject;

    // Runs one method (arguments: null or a map). Fails with MissingPluginException when the
    // engine plug-in has no such method, PlatformException when the method failed.
    virtual QCoro::Task<Json> invokeMethod(QString method, Json arguments) = 0;

    // Status events flow (statusEvent) between listenStatus and cancelStatus.
    virtual void listenStatus() = 0;
    virtual void cancelStatus() = 0;

    // The registered channel, or null when none is.
    static std::shared_ptr<VpnEngineChannel> current();
    // nullptr empties the slot; the reset registry empties it after every test.
    static void setInstance(std::shared_ptr<VpnEngineChannel> channel);

Q_SIGNALS:
    void statusEvent(const VpnEngineEvent &event);
    // An error the engine plug-in put on the event stream instead of an event.
    void statusError(const QString &code, const QString &message);
};

// No engine plug-in answers the method (nothing registered, or the method is unknown to it).
// Text form: "MissingPluginException(No implementation found for method <m> on channel vpn_engine)".
class MissingPluginException : public AppException {
public:
    explicit MissingPluginException(const QString &method, const QString &channel = QString::fromLatin1(VpnEngineChannel::kMethodChannel))
        : AppException(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                           .arg(method, channel)),
          method(method) {}

    QString method;
};

// The engine plug-in's failure with its code. Text form: "PlatformException(<code>, <message>,
// null, null)", which is what the client shows when no wording of its own applies.
class PlatformException : public AppException {
public:
    PlatformException(QString code, QString message)
        : AppException(QStringLiteral("PlatformException(%1, %2, null, null)").arg(code, message)),
          code(std::move(code)), platformMessage(std::move(message)) {}

    QString code;
    QString platformMessage;
};

// An argument the wrapper refuses before anything reaches the channel.
// Text form: "Invalid argument(s): <message>".
class VpnEngineArgumentError : public AppException {
public:
    explicit VpnEngineArgumentError(const QString &message)
        : AppException(QStringLiteral("Invalid argument(s): ") + message), argumentMessage(message) {}

    QString argumentMessage;
};

// A method that did not answer within its bound.
class VpnEngineTimeoutException : public AppException {
public:
    VpnEngineTimeoutException(const QString &method, qint64 timeoutMs)
        : AppException(QStringLiteral("TimeoutException: %1 on channel vpn_engine did not answer within %2 ms")
                           .arg(method)
                           .arg(timeoutMs)),
          method(method), timeoutMs(timeoutMs) {}

    QString method;
    qint64 timeoutMs;
};
