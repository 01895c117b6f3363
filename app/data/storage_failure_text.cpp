#include "data/storage_failure_text.h"

#include "data/app_local_db.h"
#include "net/failure_cause.h"
#include "preferences/preferences_store.h"

QString storageFailureText(const std::exception &error) {
    const FailureCause cause = failureCauseOf(error);
    switch (cause) {
    case FailureCause::diskFull:
    case FailureCause::readOnly:
    case FailureCause::noPermission: {
        QString sentence = failureCauseSentence(cause);
        sentence[0] = sentence[0].toLower();
        return QStringLiteral("Не сохранено: ") + sentence;
    }
    default:
        break;
    }
    // A store's own failure whose cause the disk does not tell.
    if (dynamic_cast<const PreferencesException *>(&error) || dynamic_cast<const LocalDbException *>(&error))
        return StorageFailureTexts::kUnknown;
    return {};
}
