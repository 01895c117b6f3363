/*
 * Keeps the line edit, the caller's controller and the clear button in step. Typing goes from the
 * edit to the controller and then to onChanged; a change made on the controller goes to the edit
 * and the button, without onChanged. The two directions do not chase each other, because
 * QLineEdit::setText does not emit textEdited.
 */
#include "widgets/kit/pages/search_bar_widget.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

namespace {
constexpr int kSearchGlyphSize = 18;
constexpr int kSearchClearGlyphSize = 16;
constexpr int kSearchClearEdge = 28;

} // namespace

SearchBarWidget::SearchBarWidget(TextEditingController *controller, OnChanged onChanged, const QString &hint,
                                 QWidget *parent)
    : QWidget(parent), mController(controller), mOnChanged(std::move(onChanged)), mField(new KitTextField),
      mClear(new KitIconButton(AppIcon::Close, KitColor::TextTertiary)) {
    setObjectName(QStringLiteral("searchBar"));
    mField->setObjectName(QStringLiteral("searchBarField"));
    mField->setLabelMode(KitTextField::LabelMode::Top);
    mField->setLeadingIcon(AppIcon::Search, kSearchGlyphSize);
    mField->setPlaceholder(hint);
    QLineEdit *edit = mField->lineEdit();
    edit->setObjectName(QStringLiteral("searchBarEdit"));
    // A search query: no predictive text, no automatic capitals.
    edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLowercase);

    mClear->setObjectName(QStringLiteral("searchBarClear"));
    mClear->setMetrics(kSearchClearEdge, kSearchClearGlyphSize);
    mClear->setFocusPolicy(Qt::TabFocus);
    mClear->setToolTip(QStringLiteral("Очистить"));
    mField->setTrailingWidget(mClear);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mField);
    setFocusProxy(mField);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Only the user's edits are reported; the controller's own changes just show.
    connect(edit, &QLineEdit::textEdited, this, &SearchBarWidget::onEdited);
    connect(mClear, &QAbstractButton::clicked, this, &SearchBarWidget::clear);
    // The connection carries only later changes, so text the controller already holds is copied in
    // here.
    if (mController) {
        connect(mController, &TextEditingController::textChanged, this, &SearchBarWidget::onControllerChanged);
        edit->setText(mController->text());
    }
    mClear->setVisible(!edit->text().isEmpty());
}

QLineEdit *SearchBarWidget::lineEdit() const { return mField->lineEdit(); }

// isHidden reads the button's own flag, so the answer holds before the bar itself is shown, when
// isVisible would still be false.
bool SearchBarWidget::showsClearButton() const { return !mClear->isHidden(); }

void SearchBarWidget::setHint(const QString &hint) { mField->setPlaceholder(hint); }

void SearchBarWidget::onEdited(const QString &text) {
    // The QPointer reads null once the caller's controller is destroyed; the field then goes on
    // reporting edits through mOnChanged.
    if (mController)
        mController->setText(text);
    mClear->setVisible(!text.isEmpty());
    if (mOnChanged)
        mOnChanged(text);
}

void SearchBarWidget::onControllerChanged(const QString &text) {
    QLineEdit *edit = lineEdit();
    // Text that came from typing is already in the edit. Setting it again would move the cursor to
    // the end and drop the undo history, in the middle of the user's edit.
    if (edit->text() != text)
        edit->setText(text);
    mClear->setVisible(!text.isEmpty());
}

void SearchBarWidget::clear() {
    runGuarded(this, QStringLiteral("AppHaptics.searchClear"), AppHaptics::searchClear());
    if (mController)
        mController->clear();
    // Clearing from code emits no textEdited, so onEdited does not run: the button is hidden and
    // the empty text reported by hand below.
    lineEdit()->clear();
    mClear->setVisible(false);
    if (mOnChanged)
        mOnChanged(QString());
}

#include "moc_search_bar_widget.cpp"
