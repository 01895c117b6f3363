#include "widgets/kit/platform/file_picker.h"

#include "utils/modal_answers.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QIdentityProxyModel>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QWindow>
#include <QtWidgets/QFileDialog>
#include <QtGui/QFileSystemModel>

#include <coroutine>
#include <memory>

namespace {

// One file dialog's answer, handed to the coroutine waiting for it from the event loop.
struct FileDialogCompletion {
    bool done = false;
    std::optional<QString> path;
    std::coroutine_handle<> waiter;

    void complete(std::optional<QString> chosen) {
        if (done)
            return;
        done = true;
        path = std::move(chosen);
        if (auto h = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

struct FileDialogAwaiter {
    std::shared_ptr<FileDialogCompletion> completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> h) { completion->waiter = h; }
    std::optional<QString> await_resume() const { return completion->path; }
};

// Answer of a pre-answered picker: a path, or nothing for a cancel (or an answer of another type).
std::optional<QString> preAnsweredPath(const QString &name, const QVariant &answer) {
    if (answer.typeId() == QMetaType::QString && !answer.toString().isEmpty())
        return answer.toString();
    if (answer.isValid())
        qCWarning(lcKit).noquote() << "picker" << name << "pre-answered with a" << answer.typeName() << "instead of a path";
    return std::nullopt;
}

// Qt's file list writes sizes and dates in the system's locale, which on a machine without a
// Russian one is English ("16 Dec"): they are written in the application's locale instead.
class AppLocaleFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex &index, int role) const override {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (files && role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn)) {
            const QModelIndex source = mapToSource(index);
            const QLocale locale;
            if (index.column() == kDateColumn)
                return locale.toString(files->lastModified(source), QLocale::ShortFormat);
            if (!files->isDir(source))
                return locale.formattedDataSize(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// A folder that does not exist would be typed in as a file name: the nearest one that does.
QString existingFolder(const QString &path) {
    if (path.isEmpty())
        return QDir::homePath();
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return QDir::homePath();
        folder = parent;
    }
    return folder;
}

// A focus target that can take the keys now.
bool canTakeFocus(const QWidget *w) {
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

void giveWindowBack(const QPointer<QWidget> &window, const QPointer<QWidget> &opener, const QPointer<QWidget> &asker) {
    if (!window || !window->isVisible())
        return;
    QWidget *top = window->window();
    top->activateWindow();
    if (QWindow *handle = top->windowHandle())
        handle->requestActivate();
    // A screen may have put the focus where its flow goes on (the picture's message field).
    QWidget *now = top->focusWidget();
    if (now && now->isVisible() && now->isEnabled() && now != top)
        return;
    if (canTakeFocus(opener)) {
        opener->setFocus(Qt::OtherFocusReason);
    } else if (canTakeFocus(asker)) {
        asker->setFocus(Qt::OtherFocusReason);
    } else if (asker && asker->isVisible()) {
        // The first control of the screen that asked.
        for (QWidget *w = asker->nextInFocusChain(); w && w != asker; w = w->nextInFocusChain()) {
            if (asker->isAncestorOf(w) && canTakeFocus(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        top->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<std::optional<QString>> runFileDialog(QWidget *context, QFileDialog::AcceptMode mode,
                                                  const FilePickerOptions &options) {
    QWidget *parent = context ? context->window() : nullptr;
    QPointer<QFileDialog> dialog = new QFileDialog(parent, options.title, existingFolder(options.directory));
    dialog->setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("saveFileDialog") : QStringLiteral("openFileDialog"));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setProxyModel(new AppLocaleFileColumns(dialog));
    if (!options.nameFilters.isEmpty())
        dialog->setNameFilters(options.nameFilters);
    if (!options.suggestedName.isEmpty())
        dialog->selectFile(options.suggestedName);

    auto completion = std::make_shared<FileDialogCompletion>();
    // Where the keyboard was: the focused control, else the one that asked (the control in an
    // overlay that led here is usually gone when the dialog closes).
    QPointer<QWidget> opener = parent ? parent->focusWidget() : nullptr;
    QPointer<QWidget> asker = context;
    // The window is given back once the dialog's own window is gone: asked while the dialog still
    // holds the activation (as in its finished signal), the request is lost, and the window stays
    // inactive for the keyboard and the screen reader until it is minimised and restored. So the
    // dialog is deleted first, from the event loop, then the window is activated.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [completion, dialog, window = QPointer<QWidget>(parent), opener, asker](int result) {
                         const QStringList files = dialog->selectedFiles();
                         completion->complete(result == QDialog::Accepted && !files.isEmpty()
                                                  ? std::optional<QString>(files.first())
                                                  : std::nullopt);
                         QTimer::singleShot(0, QCoreApplication::instance(), [dialog, window, opener, asker] {
                             delete dialog.data();
                             giveWindowBack(window, opener, asker);
                         });
                     });
    // A dialog that goes with its window answers "cancelled".
    QObject::connect(dialog, &QObject::destroyed, [completion] { completion->complete(std::nullopt); });
    dialog->open();
    FileDialogAwaiter awaiter{std::move(completion)};
    co_return co_await awaiter;
}

// A pre-answered picker's path, else the dialog's; an unnamed picker goes by defaultName.
QCoro::Task<std::optional<QString>> pickPath(QWidget *context, QFileDialog::AcceptMode mode, FilePickerOptions options,
                                             QString defaultName) {
    if (options.name.isEmpty())
        options.name = std::move(defaultName);
    if (auto answer = ModalAnswers::intercept(options.name))
        co_return preAnsweredPath(options.name, *answer);
    co_return co_await runFileDialog(context, mode, options);
}

QString pickerPicturesFolder() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }

} // namespace

QCoro::Task<std::optional<QString>> pickFile(QWidget *context, FilePickerOptions options) {
    return pickPath(context, QFileDialog::AcceptOpen, std::move(options), QStringLiteral("file_picker"));
}

QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *context, FilePickerOptions options) {
    return pickPath(context, QFileDialog::AcceptSave, std::move(options), QStringLiteral("save_file"));
}

QString imagePickErrorText(ImagePickError error) {
    switch (error) {
    case ImagePickError::None:
        break;
    case ImagePickError::Unreadable:
        return QStringLiteral("Не удалось прочитать файл");
    case ImagePickError::TooLarge:
        return QStringLiteral("Файл слишком большой");
    case ImagePickError::NotAnImage:
        return QStringLiteral("Файл не является изображением");
    }
    return {};
}

std::optional<PickedImage> loadPickedImage(const QString &path, const ImagePickerOptions &options, ImagePickError *error) {
    auto refuse = [&](ImagePickError why, const QString &detail) -> std::optional<PickedImage> {
        qCWarning(lcKit).noquote() << "image picker: refused" << QFileInfo(path).fileName() << "-" << detail;
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (error)
        *error = ImagePickError::None;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return refuse(ImagePickError::Unreadable, QStringLiteral("not a readable file"));
    if (options.maxFileBytes > 0 && info.size() > options.maxFileBytes)
        return refuse(ImagePickError::TooLarge, QStringLiteral("%1 bytes, over %2").arg(info.size()).arg(options.maxFileBytes));

    // The decoder is chosen by the content, not the name: a renamed text file is no image.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return refuse(ImagePickError::NotAnImage, reader.errorString());
    const QSize size = reader.size();
    if (size.isValid() && options.maxSize.isValid() && !options.maxSize.isEmpty() &&
        (size.width() > options.maxSize.width() || size.height() > options.maxSize.height()))
        reader.setScaledSize(size.scaled(options.maxSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return refuse(ImagePickError::NotAnImage, reader.errorString());
    // Decoders that cannot scale while reading (or turned the image by its orientation) are
    // scaled here.
    if (options.maxSize.isValid() && !options.maxSize.isEmpty() &&
        (image.width() > options.maxSize.width() || image.height() > options.maxSize.height()))
        image = image.scaled(options.maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return PickedImage{path, std::move(image)};
}

QCoro::Task<std::optional<PickedImage>> pickImage(QWidget *context, ImagePickerOptions options) {
    if (options.name.isEmpty())
        options.name = QStringLiteral("image_picker");
    QPointer<QWidget> guardedContext(context);
    std::optional<QString> path;
    if (auto answer = ModalAnswers::intercept(options.name)) {
        path = preAnsweredPath(options.name, *answer);
    } else {
        QStringList patterns;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        FilePickerOptions dialog;
        dialog.title = options.title.isEmpty() ? QStringLiteral("Выберите изображение") : options.title;
        dialog.directory = options.directory.isEmpty() ? pickerPicturesFolder() : options.directory;
        dialog.nameFilters = {QStringLiteral("Изображения (%1)").arg(patterns.join(QLatin1Char(' ')))};
        path = co_await runFileDialog(context, QFileDialog::AcceptOpen, dialog);
    }
    if (!path)
        co_return std::nullopt;
    ImagePickError error = ImagePickError::None;
    auto picked = loadPickedImage(*path, options, &error);
    if (!picked && options.reportErrors && guardedContext && isMounted(guardedContext))
        MessageBar::show(guardedContext, imagePickErrorText(error), MessageBarOptions{.error = true});
    co_return picked;
}
