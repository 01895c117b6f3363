#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

struct QuickActionItem {
    QString type;
    QString localizedTitle;

    bool operator==(const QuickActionItem &) const = default;
};

// The application's quick actions (the launcher's menu of the application's icon). An action
// chosen before initialize() gave a handler waits and is handed over then, so the action that
// started the application is not lost.
class QuickActions : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &type)>;
    using QObject::QObject;

    // Takes the handler and hands it the actions that waited. A platform without quick actions
    // fails here.
    virtual QCoro::Task<> initialize(Handler handler);
    // The actions the launcher offers, in order.
    virtual QCoro::Task<> setShortcutItems(QList<QuickActionItem> items) = 0;

    // An action chosen by the user: to the handler, or waiting for one.
    void deliverAction(const QString &type);

    static QuickActions &instance();
    static void setInstance(std::shared_ptr<QuickActions> impl);

private:
    Handler mHandler;
    QStringList mWaiting;
};

// How a quick action travels on Linux: the .desktop file's action starts the program with
// "--quick-action=<type>", and that becomes a link of a scheme of its own, so a second start
// hands it to the running instance like any other link.
namespace QuickActionLinks {
inline constexpr char kArgumentPrefix[] = "--quick-action=";
inline constexpr char kScheme[] = "thepelora-quick-action";

// The type of "--quick-action=<type>" among the arguments (after the program), or none. A
// type is letters, digits and underscores.
std::optional<QString> typeFromArguments(const QStringList &arguments);
QUrl linkOf(const QString &type);
// The type a quick-action link carries; none for any other link or a malformed type.
std::optional<QString> typeOf(const QUrl &link);
} // namespace QuickActionLinks
