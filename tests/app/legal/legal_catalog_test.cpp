/*
 * Checks the list of legal documents against tables written out here, and then the loading of a
 * document from disk. The plain tests compare entries, asset paths and addresses with the expected
 * rows. The fixture tests point the catalog at a temporary folder, write an asset there when they
 * need one and run the loading coroutine, which must end in a prepared document or a
 * FormatException.
 */
#include "test_support.h"

#include "config/build_settings.h"
#include "legal/legal_catalog.h"
#include "utils/errors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>

namespace {

// An asset folder of the test's own, laid out as the bundle is.
class LegalAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("assets/legal")));
        // Each test gets a fresh fixture with its own temporary folder, so the root is set anew
        // every time, before anything is written or loaded.
        LegalCatalog::setAssetRootForTesting(root.path());
    }
    // Asks the catalog itself for the path, so the file lands where load() looks for it. Opening
    // creates the file but not its folder, which SetUp() has to make first. The QFile closes on
    // return, so the bytes are on disk before a load starts.
    void write(LegalDocumentKind kind, const QByteArray &bytes) {
        QFile file(QDir(root.path()).filePath(LegalCatalog::assetPath(kind)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir root;
};

} // namespace

TEST(LegalCatalog, HubEntriesInOrderMatchTheirDocuments) {
    const struct {
        uint icon;
        const char *title;
        std::optional<LegalDocumentKind> kind;
    } expected[] = {
        {0xF4BF, "Политика конфиденциальности", LegalDocumentKind::privacy},
        {0xF2CE, "Пользовательское соглашение", LegalDocumentKind::termsOfService},
        {0xF3B4, "Оферта почтового сервиса", LegalDocumentKind::mailServiceOffer},
        {0xF477, "Платежи и возвраты", LegalDocumentKind::refund},
        {0xF546, "Удаление данных", LegalDocumentKind::dataDeletion},
        {0xF39B, "Краткие условия для стора", LegalDocumentKind::termsSummary},
        {0xF4C1, "Data Safety (раскрытие)", LegalDocumentKind::dataSafety},
        {0xF26C, "Обработка данных и безопасность", LegalDocumentKind::dataProcessingSecurity},
        {0xF572, "Удаление аккаунта", LegalDocumentKind::deleteAccount},
        {0xF392, "Контакты и поддержка", LegalDocumentKind::support},
        {0xF4AC, "Terms of Use (Apple EULA)", std::nullopt},
    };
    const QList<LegalCatalogEntry> &entries = LegalCatalog::entries();
    // Has to stop the test: the loop runs over the catalog's entries and uses the same index for
    // the expected rows, so an extra entry would read past their end.
    ASSERT_EQ(entries.size(), std::size(expected));
    QList<LegalDocumentKind> listed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LegalCatalogEntry &entry = entries.at(i);
        EXPECT_EQ(entry.icon, expected[i].icon) << i;
        EXPECT_EQ(entry.title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(entry.kind, expected[i].kind) << i;
        EXPECT_FALSE(entry.subtitle.isEmpty()) << i;
        // An entry with a document opens inside the app; the one without a document, the last row,
        // leads to the Apple EULA instead.
        EXPECT_EQ(entry.action, entry.kind ? LegalCatalogAction::inApp : LegalCatalogAction::appleEula) << i;
        // The tile and the page it opens carry the same title.
        if (entry.kind) {
            EXPECT_EQ(entry.title, LegalCatalog::title(*entry.kind)) << i;
            listed << *entry.kind;
        }
    }
    // The hub's order differs from that of kinds(), so the ten collected kinds are sorted by enum
    // value first. The comparison thus also needs kinds() to be in ascending order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, LegalCatalog::kinds()); // every document once
    EXPECT_EQ(entries.last().subtitle,
              QStringLiteral("Стандартное соглашение лицензии App Store — ") + QString::fromLatin1(BuildSettings::appleWebDomain));
}

TEST(LegalCatalog, AssetsAndWebAddresses) {
    const QString site = QStringLiteral("https://") + QString::fromLatin1(BuildSettings::legalWebSiteHost);
    const struct {
        LegalDocumentKind kind;
        const char *asset;
        const char *url;
    } expected[] = {
        {LegalDocumentKind::privacy, "assets/legal/privacy_ru.md", "/privacy.html"},
        {LegalDocumentKind::termsOfService, "assets/legal/terms_ru.md", "/terms.html"},
        {LegalDocumentKind::refund, "assets/legal/refund_ru.md", "/refund.html"},
        {LegalDocumentKind::termsSummary, "assets/legal/terms_summary_ru.md", "/terms-summary.html"},
        {LegalDocumentKind::mailServiceOffer, "assets/legal/mail_service_offer_ru.md", "/mail-service-offer.html"},
        {LegalDocumentKind::dataDeletion, "assets/legal/data_deletion_ru.md", "/data-deletion.html"},
        {LegalDocumentKind::dataSafety, "assets/legal/data_safety_ru.md", "/data-safety.html"},
        {LegalDocumentKind::dataProcessingSecurity, "assets/legal/data_processing_security_ru.md",
         "/data-processing-security.html"},
        {LegalDocumentKind::deleteAccount, "assets/legal/delete_account_ru.md", "/delete-account/"},
        {LegalDocumentKind::support, "assets/legal/support_ru.md", "/support.html"},
    };
    // The loop below walks only the expected rows, so a kind added to the catalog without a row
    // here is caught by this count.
    ASSERT_EQ(LegalCatalog::kinds().size(), std::size(expected));
    for (const auto &e : expected) {
        EXPECT_EQ(LegalCatalog::assetPath(e.kind), QString::fromLatin1(e.asset));
        EXPECT_EQ(LegalCatalog::webUrl(e.kind).toString(), site + QString::fromLatin1(e.url));
    }
    EXPECT_EQ(LegalCatalog::appleEulaUrl().toString(), QStringLiteral("https://%1/legal/internet-services/itunes/dev/stdeula/")
                                                           .arg(QString::fromLatin1(BuildSettings::appleWebDomain)));
}

TEST_F(LegalAssetsTest, LoadPreparesTheAssetOnTheNextTurn) {
    write(LegalDocumentKind::refund, "# Платежи и возвраты\nДата: 01.03.2026\n\n## Оплата\nТекст\n");
    bool done = false;
    std::optional<LegalPreparedDocument> loaded;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the wait below.
    auto driver = [&]() -> QCoro::Task<> {
        loaded = co_await LegalCatalog::load(LegalDocumentKind::refund);
        done = true;
    };
    // The task starts at the call and runs up to its first suspension; the rest needs the event
    // loop, which turns only in waitUntil().
    auto running = driver();
    EXPECT_FALSE(done); // the page shows its progress indicator first
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The first heading equals the catalog's title for this kind and goes, the date line moves to
    // the chips, and the blank line left on top is dropped, so the body begins at the second-level
    // heading.
    EXPECT_EQ(loaded->body, QStringLiteral("## Оплата\nТекст\n"));
    EXPECT_EQ(loaded->meta.chips(), QStringList{QStringLiteral("Дата: 01.03.2026")});
}

TEST_F(LegalAssetsTest, MissingOrDamagedAssetFails) {
    EXPECT_THROW(runTask(LegalCatalog::load(LegalDocumentKind::support)), FormatException);
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, and 0xFF never occurs in
    // UTF-8. Such bytes must fail the load just as the missing file above does, not turn into
    // replacement characters.
    write(LegalDocumentKind::support, QByteArray("# Контакты\n\xC3\x28 \xFF\n"));
    EXPECT_THROW(runTask(LegalCatalog::load(LegalDocumentKind::support)), FormatException);
}
