/*
 * Carries a chosen action type from the command line or a link to the App's handler. Types that
 * arrive before initialize() wait in a bounded queue, which initialize() then delivers in order.
 * Arguments and links pass the same type check.
 */
#include "quick_actions/quick_actions.h"

#include "service_slot.h"

#include <QtCore/QRegularExpression>

namespace {

// Actions chosen before start-up handed over a handler: one per click, a few at most.
constexpr qsizetype kMaxWaitingQuickActions = 8;

bool isQuickActionType(const QString &type) {
    static const QRegularExpression valid(QStringLiteral(R"(^[A-Za-z0-9_]{1,64}$)"));
    return valid.match(type).hasMatch();
}

} // namespace

PELORA_DEFINE_SERVICE_SLOT(QuickActions)

QCoro::Task<> QuickActions::initialize(Handler handler) {
    mHandler = std::move(handler);
    // mHandler is set first, or these would queue again; the exchange empties mWaiting, so a
    // handler that calls deliverAction() cannot alter the list being walked.
    for (const QString &type : std::exchange(mWaiting, {}))
        deliverAction(type);
    co_return;
}

void QuickActions::deliverAction(const QString &type) {
    if (mHandler) {
        mHandler(type);
        return;
    }
    // When full, the oldest goes: a ninth waiting type pushes out the first.
    if (mWaiting.size() >= kMaxWaitingQuickActions)
        mWaiting.removeFirst();
    mWaiting.append(type);
}

namespace QuickActionLinks {

std::optional<QString> typeFromArguments(const QStringList &arguments) {
    const QString prefix = QString::fromLatin1(kArgumentPrefix);
    // Index 0 is the program name; an argument with an invalid type is skipped and the search goes
    // on.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(prefix))
            continue;
        const QString type = arguments[i].mid(prefix.size());
        if (isQuickActionType(type))
            return type;
    }
    return std::nullopt;
}

QUrl linkOf(const QString &type) { return QUrl(QString::fromLatin1(kScheme) + QLatin1Char(':') + type); }

std::optional<QString> typeOf(const QUrl &link) {
    if (link.scheme() != QLatin1String(kScheme) || !link.host().isEmpty() || link.hasQuery() || link.hasFragment())
        return std::nullopt;
    const QString type = link.path();
    if (!isQuickActionType(type))
        return std::nullopt;
    return type;
}

} // namespace QuickActionLinks

#include "moc_quick_actions.cpp"
