#include "accounts/recovery_screen_model.h"

#include "haptics/app_haptics.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QRegularExpression>

bool RecoveryScreenModel::acceptsAddress(const QString &trimmed) {
    // White space is the Unicode space separators, the ASCII controls for tab, line breaks, VT and
    // FF, and U+FEFF; spelled out, because PCRE's \s changes with its Unicode mode.
    static const QRegularExpression pattern(QStringLiteral("\\A%1@%1\\.%1\\z").arg(QStringLiteral(
        "[^@\\t\\n\\x{0B}\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+")));
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

QCoro::Task<> RecoveryScreenModel::submit() {
    static const Form form{&RecoveryScreenModel::acceptsAddress, "RecoveryScreen.submit",
                           QStringLiteral("Не удалось отправить письмо"), true};
    return request(form);
}

void RecoveryScreenModel::onRefusedAddress() {
    detachTask(lcAuth(), QStringLiteral("AppHaptics.errorTremor"), AppHaptics::errorTremor());
}

void RecoveryScreenModel::onSending() {
    detachTask(lcAuth(), QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
}

#include "moc_recovery_screen_model.cpp"
