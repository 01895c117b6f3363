#pragma once

#include "widgets/kit/controls/text_editing_controller.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class KitIconButton;
class KitTextField;
class QLineEdit;

// The search field of the catalogue and of the lists that search providers: a one-line field
// bound to the caller's controller, a magnifier at its start and, while the text is not empty
// (spaces count), a clear button at its end. onChanged gets the text after every edit and an
// empty text when the field is cleared. The controller belongs to the caller; the field follows
// it when the caller changes the text.
class SearchBarWidget : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QString &)>;

    SearchBarWidget(TextEditingController *controller, OnChanged onChanged, const QString &hint,
                    QWidget *parent = nullptr);

    TextEditingController *controller() const { return mController; }
    void setOnChanged(OnChanged onChanged) { mOnChanged = std::move(onChanged); }
    void setHint(const QString &hint);

    KitTextField *field() const { return mField; }
    QLineEdit *lineEdit() const;
    KitIconButton *clearButton() const { return mClear; }
    // Whether the clear button is offered now.
    bool showsClearButton() const;

private:
    void onEdited(const QString &text);
    void onControllerChanged(const QString &text);
    void clear();

    QPointer<TextEditingController> mController;
    OnChanged mOnChanged;
    KitTextField *mField;
    KitIconButton *mClear;
};
