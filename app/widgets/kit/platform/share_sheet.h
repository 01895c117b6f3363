#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// What the user did with a share sheet.
enum class ShareAction { Copy, SaveAs, Open };

struct ShareResult {
    ShareAction action = ShareAction::Copy;
    QString savedPath; // SaveAs: where the text or file was written
};

struct ShareOptions {
    QString name;              // ModalAnswers key of the sheet; empty: "share_sheet"
    QString subject;           // the sheet's title; empty: "Поделиться"
    QString text;              // the text or link shared (with a file: its caption)
    QString filePath;          // a file shared instead of the text (a picture, say)
    QString suggestedFileName; // save as: the proposed name; empty: the file's own, or "thepelora.txt"
};

// The desktop's share sheet: a dialog on the navigator of context offering to copy to the
// clipboard, save as (a file dialog) or open (the URL launcher: a web link in the browser, a
// file in its application; offered only for an http(s) link or a file). Completes with what the
// user did once it is done, or nothing when they dismissed the sheet, cancelled the save dialog
// or the action failed (a failure is logged and told in a message bar).
//
// Tests pre-answer the sheet under its name with "copy", "save" or "open" (an invalid QVariant:
// dismissed); the chosen action then runs for real: the text goes to the clipboard, the save
// dialog asks ModalAnswers "share_save_as" for a path, "open" goes to the URL launcher.
// Objects tests find: "shareSheet", "shareTitle", "sharePreview", "shareCopy", "shareSaveAs",
// "shareOpen".
QCoro::Task<std::optional<ShareResult>> showShareSheet(QWidget *context, ShareOptions options);
