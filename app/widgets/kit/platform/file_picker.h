#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Choosing files, for every screen: the system's file dialog, opened without blocking (window
// modal over the window of context). Each picker first asks ModalAnswers by its name; tests
// pre-answer with the chosen path as a QString (an invalid QVariant: the user cancelled), and
// the rest of the work (the image checks) runs on that path as it would on a chosen one.

struct FilePickerOptions {
    QString name;            // ModalAnswers key; empty: "file_picker" (open) or "save_file" (save)
    QString title;           // dialog title; empty: the system's
    QString directory;       // the folder it opens in; empty: the system's choice
    QStringList nameFilters; // e.g. "Изображения (*.png *.jpg)"
    QString suggestedName;   // save dialogs: the proposed file name
};

// An existing file to open: its path, or nothing when the user cancelled.
QCoro::Task<std::optional<QString>> pickFile(QWidget *context, FilePickerOptions options);
inline QCoro::Task<std::optional<QString>> pickFile(QWidget *context) { return pickFile(context, FilePickerOptions()); }
// Where to save: the chosen path (the dialog has asked before replacing a file), or nothing.
QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *context, FilePickerOptions options);
inline QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *context) {
    return pickSaveFile(context, FilePickerOptions());
}

struct PickedImage {
    QString path;
    QImage image;
};

struct ImagePickerOptions {
    QString name;                         // ModalAnswers key; empty: "image_picker"
    QString title;                        // empty: "Выберите изображение"
    QString directory;                    // empty: the pictures folder
    qint64 maxFileBytes = 20 * 1024 * 1024; // a larger file is refused before it is read
    QSize maxSize;                        // scaled down to fit, proportions kept; empty: as it is
    bool reportErrors = true;             // a refused file shows a message bar in the window of context
};

// Why a chosen file is not taken as an image.
enum class ImagePickError { None, Unreadable, TooLarge, NotAnImage };

// An image file chosen by the user, decoded: the image (scaled down to options.maxSize), or
// nothing when the user cancelled or the file is refused (too large, unreadable, not an image
// the installed decoders read; logged, and told in a message bar when reportErrors).
QCoro::Task<std::optional<PickedImage>> pickImage(QWidget *context, ImagePickerOptions options);
inline QCoro::Task<std::optional<PickedImage>> pickImage(QWidget *context) {
    return pickImage(context, ImagePickerOptions());
}

// The checks pickImage runs on a chosen path; error says why nothing came back.
std::optional<PickedImage> loadPickedImage(const QString &path, const ImagePickerOptions &options,
                                           ImagePickError *error = nullptr);
// The message shown for error ("" for None).
QString imagePickErrorText(ImagePickError error);
