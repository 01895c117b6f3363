#include "data/storage_failure_text.h"

#include "data/app_local_db.h"

#include "preferences/preferences_store.h"
#include "private_files.h"

namespace {

QString textFor(PrivateFiles::WriteFailure failure) {
    switch (failure) {
    case PrivateFiles::WriteFailure::noSpace:
        return StorageFailureTexts::kNoSpace;
    case PrivateFiles::WriteFailure::noPermission:
        return StorageFailureTexts::kNoPermission;
    case PrivateFiles::WriteFailure::unknown:
        break;
    }
    return StorageFailureTexts::kUnknown;
}

} // namespace

QString storageFailureText(const std::exception &error) {
    if (const auto *prefs = dynamic_cast<const PreferencesException *>(&error))
        return textFor(prefs->failure);
    if (const auto *db = dynamic_cast<const LocalDbException *>(&error))
        return textFor(localDbWriteFailure(*db));
    return {};
}
