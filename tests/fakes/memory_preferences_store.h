#pragma once

#include "preferences/preferences_store.h"

#include <QtCore/QVariantMap>

#include <memory>

// In-memory store for tests; can be told to fail its writes.
class MemoryPreferencesStore : public PreferencesStore {
public:
    // A fresh store, set as the process's preferences store.
    static std::shared_ptr<MemoryPreferencesStore> install();

    bool contains(const QString &key) const override {
        ++mReads;
        return mValues.contains(key);
    }
    QVariant value(const QString &key) const override {
        ++mReads;
        return mValues.value(key);
    }
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    bool failWrites = false;
    int writeCount = 0;   // setValue and remove calls that reached the store
    int readCount() const { return mReads; }
    QVariantMap values() const { return mValues; }

private:
    QVariantMap mValues;
    mutable int mReads = 0;
};
