#pragma once

#include <QtCore/QObject>

// Observable state with change notification; `changed` fires only when the value differs.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

template <typename T>
class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject *parent = nullptr) : ObservableBase(parent), mValue(std::move(initial)) {}

    const T &value() const { return mValue; }
    void setValue(T value) {
        if (mValue == value)
            return;
        mValue = std::move(value);
        Q_EMIT changed();
    }

private:
    T mValue;
};
