/*
 * Stores the text and signals only real changes, so an echoed write ends here.
 */
#include "widgets/kit/controls/text_editing_controller.h"

void TextEditingController::setText(const QString &text) {
    if (text == mText)
        return;
    mText = text;
    Q_EMIT textChanged(mText);
}

#include "moc_text_editing_controller.cpp"
