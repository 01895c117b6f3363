#pragma once

#include <QtCore/QString>

class QMimeData;

// The system clipboard, for every screen: the one place the App reads and writes it. Under the
// offscreen platform of the tests it is a clipboard inside the process, emptied after each test.
class AppClipboard {
public:
    static void setText(const QString &text);
    // The clipboard's plain text; empty when it holds none.
    static QString text();
    // Several forms at once (a file's URL with its image, say); the clipboard takes data.
    static void setMimeData(QMimeData *data);
    static void clear();
};
