#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <any>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

// What a route closed with: nothing (dismissed, removed, its navigator gone) or one value of
// any copyable type. The awaiting side asks for the type it expects; a value of another type
// is a programming error that is logged and reads as no value, never a crash.
class RouteResult {
public:
    RouteResult() = default;

    template <typename T>
    static RouteResult of(T &&value) {
        static_assert(!std::is_same_v<std::decay_t<T>, const char *> && !std::is_same_v<std::decay_t<T>, char *>,
                      "close a route with a QString, not a C string");
        RouteResult r;
        r.mValue = std::any(std::in_place_type<std::decay_t<T>>, std::forward<T>(value));
        return r;
    }
    // A ModalAnswers answer: an invalid QVariant is a dismissal.
    static RouteResult fromAnswer(QString routeName, const QVariant &answer) {
        RouteResult r;
        r.mRouteName = std::move(routeName);
        if (answer.isValid())
            r.mValue = answer;
        return r;
    }

    bool hasValue() const { return mValue.has_value(); }
    // The route's name, for the log line of a mismatch.
    const QString &routeName() const { return mRouteName; }
    void setRouteName(QString name) { mRouteName = std::move(name); }

    // Moves the value out as T. A QVariant holding exactly a T (a pre-answered modal) counts.
    template <typename T>
    std::optional<T> take() {
        if (!mValue.has_value())
            return std::nullopt;
        if (T *value = std::any_cast<T>(&mValue))
            return std::optional<T>(std::move(*value));
        if constexpr (!std::is_same_v<T, QVariant>) {
            if (const QVariant *variant = std::any_cast<QVariant>(&mValue)) {
                if (variant->metaType() == QMetaType::fromType<T>())
                    return std::optional<T>(*static_cast<const T *>(variant->constData()));
                logMismatch(typeid(T), variant->metaType().name());
                return std::nullopt;
            }
        }
        logMismatch(typeid(T), nullptr);
        return std::nullopt;
    }

private:
    void logMismatch(const std::type_info &expected, const char *variantType) const;

    QString mRouteName;
    std::any mValue;
};
