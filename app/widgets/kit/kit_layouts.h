#pragma once

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

// Empties a layout whose widgets it owns: rows rebuilt in place (lazy list rows, chip rows).
inline void deleteLayoutWidgets(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
