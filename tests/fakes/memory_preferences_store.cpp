#include "fakes/memory_preferences_store.h"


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
