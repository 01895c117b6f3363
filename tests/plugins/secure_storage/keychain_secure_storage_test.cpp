#include "private_notification_bus.h"
#include "test_support.h"

#include "secure_storage/keychain_secure_storage.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// gnome-keyring's Secret Service on a bus of the test's own, with a login keyring of its own
// (unlocked by the password it is started with). Its own program: the desktop libraries keep the
// first session bus they meet for the whole process.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const TempXdg &xdg) {
        if (mBus.address().isEmpty()) {
            mError = QStringLiteral("dbus-daemon did not start");
            return;
        }
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty()) {
            mError = QStringLiteral("gnome-keyring-daemon is not installed");
            return;
        }
        const QString runtime = xdg.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("DBUS_SESSION_BUS_ADDRESS", mBus.address().toUtf8());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        mProcess.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets")});
        if (!mProcess.waitForStarted(5000)) {
            mError = QStringLiteral("gnome-keyring-daemon did not start");
            return;
        }
        mProcess.write("keyring-test-password");
        mProcess.closeWriteChannel();
        const bool owned = waitUntil(
            [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecrets).value(); },
            std::chrono::seconds(10));
        if (!owned)
            mError = QStringLiteral("the Secret Service did not come up: ") + QString::fromUtf8(mProcess.readAllStandardError());
    }
    ~PrivateKeyring() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(3000))
                mProcess.kill();
        }
    }

    QString error() const { return mError; }

    // Locks the keyring entries go to, as a screen lock or a timeout does.
    bool lockDefaultCollection() const {
        QDBusMessage alias =
            QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const QDBusMessage path = QDBusConnection::sessionBus().call(alias);
        if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty())
            return false;
        QDBusMessage lock = QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{path.arguments().constFirst().value<QDBusObjectPath>()});
        return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
    }

private:
    PrivateBus mBus;
    QProcess mProcess;
    QString mError;
};

} // namespace

// A locked keyring answers a lookup as if the entry were missing; the store says it cannot read
// instead, so that a key it holds is never taken as absent and replaced.
TEST(KeychainSecureStorageTest, ALockedKeyringIsACouldNotReadNotAnAbsentEntry) {
    TempXdg xdg;
    PrivateKeyring keyring(xdg);
    ASSERT_TRUE(keyring.error().isEmpty()) << qPrintable(keyring.error());
    KeychainSecureStorage store(QStringLiteral("pelora-keyring-test"));
    const QString key = QStringLiteral("install_device_key_v1");

    EXPECT_EQ(runTask(store.read(key)), std::nullopt) << "nothing stored yet";
    runTask(store.write(key, QStringLiteral("kept-installation-key-0123456789")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("kept-installation-key-0123456789"));

    ASSERT_TRUE(keyring.lockDefaultCollection());
    EXPECT_THROW(runTask(store.read(key)), SecureStorageException);
    EXPECT_THROW(runTask(store.read(QStringLiteral("never-stored"))), SecureStorageException);
}
