#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The Firebase project's options and the REST hosts that stand in for the Firebase SDKs on
// Linux. The hosts are settings: production defaults, or the development backend when the
// override is set.
struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString databaseUrl;
    QString storageBucket;
    QString bundleId = QStringLiteral("com.vanter.thepelora");

    QString identityToolkitBase = QStringLiteral("https://identitytoolkit.googleapis.com");
    QString secureTokenBase = QStringLiteral("https://securetoken.googleapis.com");
    QString remoteConfigBase = QStringLiteral("https://firebaseremoteconfig.googleapis.com");
    QString firestoreBase = QStringLiteral("https://firestore.googleapis.com");
    QString storageBase = QStringLiteral("https://firebasestorage.googleapis.com");

    // Points every REST host at base (the development backend).
    void pointAllHostsAt(const QString &base);
};

// "Is there a Firebase app?": initialised once at start-up with the project's options.
class FirebaseCore {
public:
    // Fails (throws AppException-like std::runtime_error) when the options lack an API key or
    // project id, or when a test asked it to fail.
    static QCoro::Task<> initializeApp(FirebaseOptions options);
    static bool hasApp();
    static const FirebaseOptions &options();

    // No app, no pending failure: the state at process start (the reset registry runs it after
    // every test; a test calls it to take the app away).
    static void resetForTesting();
    static void failNextInitForTesting(const QString &message);
};

// The development override: the value of THEPELORA_DEV_BACKEND when it is an http or https
// URL on a loopback host (127.0.0.0/8, ::1, localhost), without trailing "/"; empty otherwise.
QString devBackendOverride();
