/*
 * Maps each kind of legal document to its asset, title and web path, lists the hub's entries and
 * loads a document for display. The lookups by kind go through one table, kLegalKinds, while the
 * hub's list is written out separately. load() joins the asset root with the table's path, reads
 * the file as strict UTF-8 and hands text and title to LegalMarkdown::prepare. The asset root is
 * shared by the whole process, so a test has to set it before calling load().
 */
#include "legal/legal_catalog.h"
#include "widgets/kit/style/app_icon.h"

#include "config/build_settings.h"
#include "reset_registry.h"
#include "utils/errors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

struct LegalKindInfo {
    LegalDocumentKind kind;
    const char *asset;
    const char *title;
    const char *webPath;
};

// One row per kind, in the order kinds() returns them. A new enumerator needs a row here, or
// legalKindInfo() falls back to the first row and the privacy policy is shown in its place.
const LegalKindInfo kLegalKinds[] = {
    {LegalDocumentKind::privacy, "assets/legal/privacy_ru.md", "Политика конфиденциальности", "/privacy.html"},
    {LegalDocumentKind::termsOfService, "assets/legal/terms_ru.md", "Пользовательское соглашение", "/terms.html"},
    {LegalDocumentKind::refund, "assets/legal/refund_ru.md", "Платежи и возвраты", "/refund.html"},
    {LegalDocumentKind::termsSummary, "assets/legal/terms_summary_ru.md", "Краткие условия для стора",
     "/terms-summary.html"},
    {LegalDocumentKind::mailServiceOffer, "assets/legal/mail_service_offer_ru.md", "Оферта почтового сервиса",
     "/mail-service-offer.html"},
    {LegalDocumentKind::dataDeletion, "assets/legal/data_deletion_ru.md", "Удаление данных", "/data-deletion.html"},
    {LegalDocumentKind::dataSafety, "assets/legal/data_safety_ru.md", "Data Safety (раскрытие)", "/data-safety.html"},
    {LegalDocumentKind::dataProcessingSecurity, "assets/legal/data_processing_security_ru.md",
     "Обработка данных и безопасность", "/data-processing-security.html"},
    {LegalDocumentKind::deleteAccount, "assets/legal/delete_account_ru.md", "Удаление аккаунта", "/delete-account/"},
    {LegalDocumentKind::support, "assets/legal/support_ru.md", "Контакты и поддержка", "/support.html"},
};

const LegalKindInfo &legalKindInfo(LegalDocumentKind kind) {
    for (const LegalKindInfo &info : kLegalKinds) {
        if (info.kind == kind)
            return info;
    }
    return kLegalKinds[0]; // every enumerator is in the table
}

// Returned by reference, so assetRoot() reads and setAssetRootForTesting() writes the same string.
// Empty means no override, which is also what the registered reset puts back; its lambda reaches
// root without a capture because root is static.
QString &legalAssetRootOverride() {
    static QString root;
    PELORA_REGISTER_RESET("LegalCatalog.assetRoot", [] { root.clear(); });
    return root;
}

LegalCatalogEntry legalEntry(uint icon, const char *title, const char *subtitle, LegalDocumentKind kind) {
    return {icon, QString::fromUtf8(title), QString::fromUtf8(subtitle), kind, LegalCatalogAction::inApp};
}

// The asset's text, strictly UTF-8: a damaged file is reported rather than shown garbled.
QString readLegalAsset(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatException(QStringLiteral("legal document %1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the file an error too: a file ending in
    // 0xD0, the first byte of a two-byte Cyrillic letter, is rejected.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so it has to come before hasError();
    // with auto the bytes would still be undecoded at that check.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("legal document %1 is not UTF-8 text").arg(path));
    return text;
}

} // namespace

QList<LegalDocumentKind> LegalCatalog::kinds() {
    QList<LegalDocumentKind> out;
    for (const LegalKindInfo &info : kLegalKinds)
        out << info.kind;
    return out;
}

QString LegalCatalog::assetPath(LegalDocumentKind kind) { return QString::fromUtf8(legalKindInfo(kind).asset); }
QString LegalCatalog::title(LegalDocumentKind kind) { return QString::fromUtf8(legalKindInfo(kind).title); }
QString LegalCatalog::webPath(LegalDocumentKind kind) { return QString::fromUtf8(legalKindInfo(kind).webPath); }
QString LegalCatalog::webHost() { return QString::fromLatin1(BuildSettings::legalWebSiteHost); }

QUrl LegalCatalog::webUrl(LegalDocumentKind kind) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webHost());
    // The table's paths start with a slash, which QUrl requires once a host is set; without it the
    // URL would be invalid.
    url.setPath(webPath(kind));
    return url;
}

// Built once, on the first call, so the returned reference stays valid for later callers. The
// titles repeat those of kLegalKinds as literals of their own, so renaming a document means
// changing both.
const QList<LegalCatalogEntry> &LegalCatalog::entries() {
    static const QList<LegalCatalogEntry> list = [] {
        QList<LegalCatalogEntry> out{
            legalEntry(AppIcon::Shield, "Политика конфиденциальности", "Персональные данные, цели обработки и права пользователя",
                       LegalDocumentKind::privacy),
            legalEntry(AppIcon::Document, "Пользовательское соглашение", "Правила использования каталога и ограничения ответственности",
                       LegalDocumentKind::termsOfService),
            legalEntry(AppIcon::Mail, "Оферта почтового сервиса",
                       "Транзакционные письма и уведомления без смены статуса агрегатора",
                       LegalDocumentKind::mailServiceOffer),
            legalEntry(AppIcon::CreditCard, "Платежи и возвраты", "Кто принимает оплату и как устроены возвраты у провайдера",
                       LegalDocumentKind::refund),
            legalEntry(AppIcon::Trash, "Удаление данных", "Каналы запроса на удаление и сроки рассмотрения",
                       LegalDocumentKind::dataDeletion),
            legalEntry(AppIcon::Summary, "Краткие условия для стора", "Сжатая формулировка для App Store / Google Play",
                       LegalDocumentKind::termsSummary),
            legalEntry(AppIcon::VerifiedShield, "Data Safety (раскрытие)", "Соответствие разделу Data safety в Google Play",
                       LegalDocumentKind::dataSafety),
            legalEntry(AppIcon::Lock, "Обработка данных и безопасность", "Роли, инфраструктура и технические меры защиты",
                       LegalDocumentKind::dataProcessingSecurity),
            legalEntry(AppIcon::PersonRemove, "Удаление аккаунта", "Страница для ссылок из магазинов приложений",
                       LegalDocumentKind::deleteAccount),
            legalEntry(AppIcon::ContactSupport, "Контакты и поддержка", "Почта поддержки и ответы по срокам", LegalDocumentKind::support),
        };
        // No bundled document stands behind this entry, so code that opens entries must look at
        // action before reading kind.
        out << LegalCatalogEntry{AppIcon::Gavel, QStringLiteral("Terms of Use (Apple EULA)"),
                                 QStringLiteral("Стандартное соглашение лицензии App Store — ") + appleWebDomain(),
                                 std::nullopt, LegalCatalogAction::appleEula};
        return out;
    }();
    return list;
}

QString LegalCatalog::appleWebDomain() { return QString::fromLatin1(BuildSettings::appleWebDomain); }

QUrl LegalCatalog::appleEulaUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(appleWebDomain());
    url.setPath(QStringLiteral("/legal/internet-services/itunes/dev/stdeula/"));
    return url;
}

QString LegalCatalog::assetRoot() {
    const QString &root = legalAssetRootOverride();
    return root.isEmpty() ? QStringLiteral(":/") : root;
}

void LegalCatalog::setAssetRootForTesting(const QString &root) { legalAssetRootOverride() = root; }

QCoro::Task<LegalPreparedDocument> LegalCatalog::load(LegalDocumentKind kind) {
    // With the default root, privacy gives ":/assets/legal/privacy_ru.md". Path and title are
    // worked out before the wait, so a root changed during it does not affect this load.
    const QString path = QDir(assetRoot()).filePath(assetPath(kind));
    const QString documentTitle = title(kind);
    // The page shows its progress indicator first; the asset is read on the next turn.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // A FormatException thrown here is kept in the task and rethrown to whoever awaits it.
    co_return LegalMarkdown::prepare(readLegalAsset(path), documentTitle);
}
