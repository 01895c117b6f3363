/*
 * Both setValue and remove check failWrites first, so a refused write throws before writeCount or
 * the map changes; otherwise the count rises even when the removed key was not there.
 */
#include "fakes/memory_preferences_store.h"

std::shared_ptr<MemoryPreferencesStore> MemoryPreferencesStore::install() {
    auto store = std::make_shared<MemoryPreferencesStore>();
    PreferencesStore::setInstance(store);
    return store;
}

void MemoryPreferencesStore::setValue(const QString &key, const QVariant &value) {
    if (failWrites)
        throw PreferencesException("preferences store is not writable");
    ++writeCount;
    mValues.insert(key, value);
}

void MemoryPreferencesStore::remove(const QString &key) {
    if (failWrites)
        throw PreferencesException("preferences store is not writable");
    ++writeCount;
    mValues.remove(key);
}
