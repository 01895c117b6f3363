// Fuzz entry for what subscription servers and the stored subscriptions list hand the VPN
// client: the stored list read the way the subscriptions store reads it, with every entry's
// labels; a provider's title, body directives and title line; an order's tariff name. Nothing
// here throws. Besides crashes and sanitizer reports, a broken promise is a finding: a list that
// was read writes back to text that reads the same, decoded titles come trimmed, and cleaned
// bodies keep no blank or directive line.

#include "vpn/subscriptions/vpn_subscription_body_cleaner.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void subscriptionsFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

// Skipped elements are logged one line each: thousands a second would drown the run.
const bool subscriptionsFuzzQuiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("Vpn.warning=false\nVpn.info=false"));
    return true;
}();

void checkStoredList(const QString &text) {
    const VpnStoredSubscriptionList read = readVpnSubscriptionList(text);
    subscriptionsFuzzCheck(!read.unreadable || (read.entries.isEmpty() && read.skipped == 0));
    for (const VpnSubscriptionEntry &entry : read.entries) {
        subscriptionsFuzzCheck(!entry.url.isEmpty());
        subscriptionsFuzzCheck(!entry.displayTitle().isEmpty());
        entry.displaySubtitle(entry.serverCount);
    }
    if (read.unreadable)
        return;
    const VpnStoredSubscriptionList again = readVpnSubscriptionList(VpnSubscriptionEntry::listToJsonString(read.entries));
    subscriptionsFuzzCheck(!again.unreadable && again.skipped == 0);
    subscriptionsFuzzCheck(again.entries == read.entries);
}

void checkProviderTexts(const QString &text) {
    if (const auto title = VpnSubscriptionLabels::decodeHappText(text))
        subscriptionsFuzzCheck(*title == title->trimmed());
    if (const auto title = VpnSubscriptionLabels::extractProfileTitleFromBody(text))
        subscriptionsFuzzCheck(*title == title->trimmed());

    const QString cleaned = VpnSubscriptionBodyCleaner::stripHappDirectives(text);
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) && !trimmed.startsWith(QLatin1Char('{')) && !cleaned.isEmpty()) {
        for (QStringView line : QStringView(cleaned).split(QLatin1Char('\n'))) {
            subscriptionsFuzzCheck(!line.trimmed().isEmpty());
            subscriptionsFuzzCheck(!(line.trimmed().startsWith(QLatin1Char('#')) && VpnSubscriptionBodyCleaner::isHappDirective(line)));
        }
    }

    // The first line as a server's title header, the text as its body.
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    const VpnSubscriptionFetchResult result = subscriptionResultFromResponse(
        trimmed, TextMap{{QStringLiteral("Profile-Title"), firstLine}, {QStringLiteral("subscription-userinfo"), firstLine}});
    subscriptionsFuzzCheck(result.userinfo == firstLine.trimmed());
    subscriptionsFuzzCheck(result.body == VpnSubscriptionBodyCleaner::stripHappDirectives(trimmed));

    VpnSubscriptionLabels::hostMetaForUrl(text, text.size());
    if (const auto order = json::tryParse(text))
        subscriptionsFuzzCheck(!VpnSubscriptionLabels::tariffNameFromOrderJson(*order).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    (void)subscriptionsFuzzQuiet;
    const QString text = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkStoredList(text);
    checkProviderTexts(text);
    return 0;
}
