/*
 * Keeps the process's one set of Firebase options with the flag that they are in place, and vets
 * the development backend address. initializeApp stores the options that hasApp and options() then
 * reflect, all through state(); devBackendOverride reads only the environment.
 */
#include "firebase_core/firebase_core.h"

#include "reset_registry.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <stdexcept>

namespace {

struct CoreState {
    bool hasApp = false;
    FirebaseOptions options;
    QString failNext;
};

CoreState &state() {
    static CoreState s;
    PELORA_REGISTER_RESET("FirebaseCore", [] { FirebaseCore::resetForTesting(); });
    return s;
}

} // namespace

void FirebaseOptions::pointAllHostsAt(const QString &base) {
    identityToolkitBase = base;
    secureTokenBase = base;
    remoteConfigBase = base;
    firestoreBase = base;
    storageBase = base;
}

QCoro::Task<> FirebaseCore::initializeApp(FirebaseOptions options) {
    auto &s = state();
    if (!s.failNext.isEmpty()) {
        // The exchange empties the message, so a requested failure hits one call and the next
        // proceeds normally.
        const QString message = std::exchange(s.failNext, QString());
        throw std::runtime_error(message.toStdString());
    }
    // Checked before anything is stored: after a refusal, options from an earlier successful call
    // stay in force.
    if (options.apiKey.trimmed().isEmpty() || options.projectId.trimmed().isEmpty())
        throw std::runtime_error("Firebase options are incomplete: API key and project id are required");
    s.options = std::move(options);
    s.hasApp = true;
    co_return;
}

bool FirebaseCore::hasApp() { return state().hasApp; }

const FirebaseOptions &FirebaseCore::options() { return state().options; }

// Assigns in place, so a reference taken from options() stays valid but now reads the defaults.
void FirebaseCore::resetForTesting() { state() = CoreState{}; }

void FirebaseCore::failNextInitForTesting(const QString &message) { state().failNext = message; }

QString devBackendOverride() {
    QString raw = qEnvironmentVariable("THEPELORA_DEV_BACKEND").trimmed();
    while (raw.endsWith(QLatin1Char('/')))
        raw.chop(1);
    if (raw.isEmpty())
        return {};
    const QUrl url(raw, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 && !QHostAddress(host).isLoopback())
        return {};
    return raw;
}
