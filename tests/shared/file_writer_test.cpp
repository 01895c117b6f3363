// Every file the App and tunvale write goes through PrivateFiles::FileWriter. On a real small
// file system (a tmpfs in a mount namespace of this program's own) a disk with no, one or two
// pages left refuses the write with its cause and leaves the old file as it was; a disk with
// just enough room takes it whole.

#include "preferences/preferences_store.h"
#include "private_files.h"
#include "small_tmpfs.h"
#include "test_support.h"
#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

const QString gNamespaceError = enterPrivateMountNamespace();

constexpr qint64 kPage = 4096;

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One kind of file: where it lives (below the XDG folders), how its old and new content is
// written through the code that writes it in the product, and what that code reports.
struct FileKind {
    const char *name;
    std::function<QString(const TempXdg &)> path;
    std::function<bool(const QString &)> writeOld;
    // Empty when written; else the cause the writer reported.
    std::function<std::optional<PrivateFiles::WriteFailure>(const QString &)> writeNew;
    bool tellsCause = true;
    bool isPreferences = false;
};

const QString kOldText = QStringLiteral("vless://old@host:443?security=tls#") + QString(3000, QLatin1Char('o'));
const QString kNewText = QStringLiteral("vless://new@host:443?security=tls#") + QString(9000, QChar(0x0436));

QList<FileKind> fileKinds() {
    return {
        {"the preferences file through its store",
         [](const TempXdg &xdg) { return xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini"); },
         [](const QString &path) {
             QSettingsPreferencesStore store(path);
             store.setString(QStringLiteral("subscriptions/body"), kOldText);
             store.setBool(QStringLiteral("autoConnect"), false);
             return store.flush();
         },
         [](const QString &path) -> std::optional<PrivateFiles::WriteFailure> {
             QSettingsPreferencesStore store(path);
             store.setString(QStringLiteral("subscriptions/body"), kNewText);
             store.setBool(QStringLiteral("autoConnect"), true);
             try {
                 runTask(store.persist());
                 return std::nullopt;
             } catch (const PreferencesException &e) {
                 return e.failure;
             }
         },
         true, true},
        {"the traffic record",
         [](const TempXdg &xdg) {
             return xdg.dataHome() + QStringLiteral("/ThePelora/") + QLatin1String(VpnAppGroup::groupIdentifier) + QLatin1Char('/')
                    + QLatin1String(VpnAppGroup::trafficStatsFileName);
         },
         [](const QString &) { return VpnAppGroup::writeTrafficStats({.connectedAt = 1, .uploadTotal = 1}); },
         [](const QString &) -> std::optional<PrivateFiles::WriteFailure> {
             if (VpnAppGroup::writeTrafficStats({.connectedAt = 2, .uploadTotal = 123456789, .downloadTotal = 987654321}))
                 return std::nullopt;
             return PrivateFiles::WriteFailure::unknown;
         },
         false},
        {"a private file",
         [](const TempXdg &xdg) { return xdg.dataHome() + QStringLiteral("/session.json"); },
         [](const QString &path) { return PrivateFiles::writeFile(path, kOldText.toUtf8()); },
         [](const QString &path) -> std::optional<PrivateFiles::WriteFailure> {
             const auto failed = PrivateFiles::replaceFile(path, kNewText.toUtf8());
             return failed ? std::optional(failed->failure) : std::nullopt;
         }},
    };
}

mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The folder the kind's file lives in, which the tmpfs is mounted over.
QString diskFolder(const FileKind &kind, const TempXdg &xdg) {
    return kind.path(xdg).startsWith(xdg.configHome()) ? xdg.configHome() : xdg.dataHome();
}

// The names in the file's folder apart from the filler: no temporary may stay behind.
QStringList namesBeside(const QString &path) {
    QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

} // namespace

TEST(FileWriterTest, ANearlyFullDiskKeepsTheOldFileAndSaysWhy) {
    if (!gNamespaceError.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "needs a mount namespace of its own: " << gNamespaceError.toStdString();
    for (const FileKind &kind : fileKinds()) {
        // How many pages the new file takes, learnt on a disk with room.
        qint64 newPages = 0;
        {
            TempXdg xdg;
            SmallTmpfs disk(diskFolder(kind, xdg), 256);
            ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
            ASSERT_TRUE(kind.writeOld(kind.path(xdg)));
            ASSERT_EQ(kind.writeNew(kind.path(xdg)), std::nullopt) << kind.name;
            newPages = (QFileInfo(kind.path(xdg)).size() + kPage - 1) / kPage;
        }
        for (const int freePages : {0, 1, 2, int(newPages)}) {
            const bool fits = freePages >= newPages;
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(freePages) + " pages free, " + std::to_string(newPages)
                         + " needed");
            TempXdg xdg;
            SmallTmpfs disk(diskFolder(kind, xdg), 256);
            ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
            const QString path = kind.path(xdg);
            ASSERT_TRUE(kind.writeOld(path));
            const QByteArray old = readAll(path);
            ASSERT_TRUE(disk.leaveFree(freePages));

            const std::optional<PrivateFiles::WriteFailure> failure = kind.writeNew(path);
            if (fits) {
                EXPECT_EQ(failure, std::nullopt);
                EXPECT_NE(readAll(path), old);
            } else {
                ASSERT_NE(failure, std::nullopt) << "a write the disk had no room for was taken as done";
                if (kind.tellsCause)
                    EXPECT_EQ(*failure, PrivateFiles::WriteFailure::noSpace);
                EXPECT_EQ(readAll(path), old) << "the old file was cut or replaced";
            }
            EXPECT_EQ(namesBeside(path), QStringList{QFileInfo(path).fileName()});
            // What a later start reads: the old values on a refusal, the new ones once written.
            if (kind.isPreferences) {
                QSettingsPreferencesStore reopened(path);
                EXPECT_EQ(reopened.getString(QStringLiteral("subscriptions/body")), fits ? kNewText : kOldText);
                EXPECT_EQ(reopened.getBool(QStringLiteral("autoConnect")), fits);
            }
        }
    }
}

// The writer's own promises apart from space: a private file is 0600 whatever the umask, a file
// the user saves keeps the mode of the one it replaces, and a folder that takes no file leaves
// nothing behind and says so.
TEST(FileWriterTest, ModesAndARefusedFolder) {
    TempXdg xdg;
    const ScopedUmask umask(0022);
    const QString privatePath = xdg.dataHome() + QStringLiteral("/private.json");
    ASSERT_EQ(PrivateFiles::replaceFile(privatePath, "{}"), std::nullopt);
    EXPECT_EQ(modeOf(privatePath), 0600u);

    const QString saved = xdg.dataHome() + QStringLiteral("/export.png");
    ASSERT_EQ(PrivateFiles::replaceFile(saved, "one", PrivateFiles::FileAccess::userDefault), std::nullopt);
    EXPECT_EQ(modeOf(saved), 0644u);
    ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), 0640), 0);
    ASSERT_EQ(PrivateFiles::replaceFile(saved, "two", PrivateFiles::FileAccess::userDefault), std::nullopt);
    EXPECT_EQ(modeOf(saved), 0640u);
    EXPECT_EQ(readAll(saved), "two");

    const auto failed = PrivateFiles::replaceFile(xdg.dataHome() + QStringLiteral("/missing/file.json"), "{}");
    ASSERT_NE(failed, std::nullopt);
    EXPECT_FALSE(failed->message.isEmpty());

    // A writer dropped before its commit leaves neither a temporary nor a new file.
    {
        PrivateFiles::FileWriter writer(privatePath);
        ASSERT_TRUE(writer.write("half"));
    }
    EXPECT_EQ(readAll(privatePath), "{}");
    EXPECT_EQ(QDir(xdg.dataHome()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("export.png"), QStringLiteral("private.json")}));
}

// A folder shared by everyone (sticky, like /tmp) keeps its mode when a private file goes into
// it: narrowing it to 0700, as root could, would lock every other user out of it.
TEST(FileWriterTest, ASharedStickyFolderKeepsItsMode) {
    TempXdg xdg;
    const QString shared = xdg.dataHome() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_TRUE(PrivateFiles::ensureFolder(shared));
    EXPECT_EQ(modeOf(shared), 01777u);
    ASSERT_TRUE(PrivateFiles::writeFile(shared + QStringLiteral("/private.json"), "{}"));
    EXPECT_EQ(modeOf(shared), 01777u);
    EXPECT_EQ(modeOf(shared + QStringLiteral("/private.json")), 0600u);
}
