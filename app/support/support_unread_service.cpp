/*
 * Reads the user's unread support count from the server and writes it to the shell's counter.
 * refresh is refreshCount without its answer, and a sign-in change starts one as well. Overlapping
 * calls are sorted out by a shared generation number: each call takes the next one and gives up
 * after a wait if a newer call has started.
 */
#include "support/support_unread_service.h"

#include "accounts/auth_state_notifier.h"
#include "net/api_client.h"
#include "reset_registry.h"
#include "navigation/app_shell_service.h"
#include "support/support_log.h"
#include "utils/detach.h"

#include <cmath>
#include <limits>

namespace {

// "unreadCount" of the answer: an integer as it is, another number truncated towards zero,
// anything else 0.
int unreadCountOf(const Json &answer) {
    const Json *count = json::find(answer, "unreadCount");
    if (!count || !count->is_number())
        return 0;
    // 3.9 becomes 3 and -0.5 becomes 0.
    const double value = count->is_number_float() ? std::trunc(count->get<double>()) : double(count->get<qint64>());
    if (!std::isfinite(value))
        return 0;
    // Clamped while still a double, because converting an out-of-range double to int is undefined;
    // 3000000000 becomes 2147483647.
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Refreshes may overlap (a sign-in change while one is under way): only the newest one writes,
// so a late answer for the previous account never puts its count back on the tab.
quint64 gUnreadRefreshGeneration = 0;

QMetaObject::Connection &unreadSignInConnection() {
    static QMetaObject::Connection connection;
    // Disconnecting also makes the handle test false, so followSignInChanges can connect again
    // after a reset.
    PELORA_REGISTER_RESET("SupportUnreadService sign-in", [] { QObject::disconnect(connection); });
    return connection;
}

} // namespace

void SupportUnreadService::followSignInChanges() {
    QMetaObject::Connection &connection = unreadSignInConnection();
    if (connection)
        return;
    AuthStateNotifier &auth = AuthStateNotifier::instance();
    // The notifier is both sender and context, since the service is no QObject.
    connection = QObject::connect(&auth, &ObservableBase::changed, &auth, [] {
        detachTask(lcSupport(), QStringLiteral("SupportUnreadService.refresh"), SupportUnreadService::instance().refresh());
    });
}

SupportUnreadService &SupportUnreadService::instance() {
    static SupportUnreadService service; // keeps no state
    return service;
}

QCoro::Task<> SupportUnreadService::refresh() { co_await refreshCount(); }

QCoro::Task<SupportUnreadService::Reading> SupportUnreadService::refreshCount() {
    // Taken before the first wait. If call 7 is waiting when a sign-in change starts call 8, call
    // 7 finds 7 != 8 and writes nothing.
    const quint64 generation = ++gUnreadRefreshGeneration;
    const auto superseded = [generation] { return generation != gUnreadRefreshGeneration; };
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        if (superseded())
            co_return Reading{Reading::Outcome::Superseded, 0};
        if (!headers.contains(QStringLiteral("Authorization"))) {
            // Clears the previous account's count without asking the server.
            AppShellService::instance().supportUnreadCount().setValue(0);
            co_return Reading{Reading::Outcome::SignedOut, 0};
        }
        ApiClient client;
        const QString path = QStringLiteral("/api/v1/me/support/unread-count");
        const std::optional<TextMap> noQuery;
        const ApiResponse response = co_await client.get(path, headers, noQuery);
        client.close();
        // Tested again because the request is another wait, during which the account may have
        // changed.
        if (superseded())
            co_return Reading{Reading::Outcome::Superseded, 0};
        // This and the other failures return before setValue, so the tab keeps its last count.
        if (response.statusCode < 200 || response.statusCode > 299) {
            qCWarning(lcSupport) << "unread count refused:" << response.statusCode;
            co_return Reading{Reading::Outcome::Failed, 0};
        }
        const std::optional<Json> decoded = json::tryParse(response.body);
        if (!decoded || !(decoded->is_object() || decoded->is_null())) {
            qCWarning(lcSupport) << "unread count answer is no JSON object";
            co_return Reading{Reading::Outcome::Failed, 0};
        }
        // A JSON null is a valid answer and means 0, unlike an array or plain text, which was
        // refused above.
        const int count = decoded->is_object() ? unreadCountOf(*decoded) : 0;
        AppShellService::instance().supportUnreadCount().setValue(count);
        co_return Reading{Reading::Outcome::Read, count};
    } catch (...) {
        // Nothing is rethrown, so detached callers need no handling of their own; the result falls
        // through to Failed.
        logCaughtFailure(lcSupport(), QStringLiteral("SupportUnreadService.refresh"));
    }
    co_return Reading{Reading::Outcome::Failed, 0};
}
