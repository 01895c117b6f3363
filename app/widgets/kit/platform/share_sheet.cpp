/*
 * Runs sharing as a coroutine: a dialog's buttons pop it with an answer string, and showShareSheet
 * then does the matching work and returns the action done. Copying fills the clipboard, saving
 * first asks for a path with pickSaveFile, and opening goes to launchUrl. A non-empty filePath
 * decides in each step that a file is shared; otherwise it is the text. A cancel or a failure to
 * save or open returns nothing.
 */
#include "widgets/kit/platform/share_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/platform/file_picker.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/platform/url_launcher.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "private_files.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {
constexpr int kShareIconSize = 20;
constexpr int kSharePreviewChars = 160;

// These strings tie the sheet's buttons to the branches of showShareSheet. A pre-answered dialog
// has to give one of them; another string is logged and nothing is done.
const QString kShareCopyAnswer = QStringLiteral("copy");
const QString kShareSaveAnswer = QStringLiteral("save");
const QString kShareOpenAnswer = QStringLiteral("open");

// What "open" opens: the file, or the text when it is one web link; invalid otherwise.
QUrl shareOpenTarget(const ShareOptions &options) {
    if (!options.filePath.isEmpty())
        return QUrl::fromLocalFile(QFileInfo(options.filePath).absoluteFilePath());
    // StrictMode gives an invalid URL for malformed text instead of repairing it, so a sentence is
    // not bent into a link.
    const QUrl url(options.text.trimmed(), QUrl::StrictMode);
    return canLaunchUrl(url) ? url : QUrl();
}

QWidget *buildShareContent(const ShareOptions &options, bool canOpen) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shareSheet"));
    const AppPalette &palette = AppPalette::of(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 16, 12);
    column->setSpacing(10);

    auto *title = new QLabel(options.subject.isEmpty() ? QStringLiteral("Поделиться") : options.subject);
    title->setObjectName(QStringLiteral("shareTitle"));
    title->setWordWrap(true);
    title->setFont(AppTypography::sheetTitle(palette).font);
    column->addWidget(title);

    // simplified() folds line breaks and runs of spaces into single spaces, so the text reads as
    // one paragraph; a file shows its name without the folder.
    QString preview = options.filePath.isEmpty() ? options.text.simplified() : QFileInfo(options.filePath).fileName();
    // The ellipsis counts towards the limit: a text of 200 is cut to 159 and the sign, 160 in all.
    if (preview.size() > kSharePreviewChars)
        preview = preview.left(kSharePreviewChars - 1) + QChar(0x2026);
    auto *previewLabel = new QLabel(preview);
    previewLabel->setObjectName(QStringLiteral("sharePreview"));
    previewLabel->setWordWrap(true);
    previewLabel->setFont(AppTypography::bodySecondary(palette).font);
    column->addWidget(previewLabel);
    previewLabel->setHidden(preview.isEmpty()); // once parented, or it opens a window of its own

    auto addAction = [&](const QString &label, const QString &objectName, uint icon, const QString &answer) {
        QPushButton *button = flatTextButton(label, objectName, palette.accent);
        button->setIcon(AppIcons::icon(icon, palette.accent, kShareIconSize));
        button->setIconSize(QSize(kShareIconSize, kShareIconSize));
        // content and answer are captured by value because the click comes after this function has
        // returned. The navigator is looked up at the click, since content has no parent yet while
        // it is being built.
        QObject::connect(button, &QPushButton::clicked, content, [content, answer] {
            if (Navigator *nav = Navigator::maybeOf(content))
                nav->pop(answer);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    };
    addAction(QStringLiteral("Скопировать"), QStringLiteral("shareCopy"), AppIcon::Copy, kShareCopyAnswer);
    addAction(QStringLiteral("Сохранить как…"), QStringLiteral("shareSaveAs"), AppIcon::Document, kShareSaveAnswer);
    if (canOpen)
        addAction(QStringLiteral("Открыть"), QStringLiteral("shareOpen"), AppIcon::Globe, kShareOpenAnswer);
    return content;
}

void copyShared(const ShareOptions &options) {
    if (options.filePath.isEmpty()) {
        AppClipboard::setText(options.text);
        return;
    }
    // A file goes as its URL (file managers paste it), its caption or path as text, and its
    // picture when it is one (image editors and chats paste that).
    auto *data = new QMimeData;
    const QString absolute = QFileInfo(options.filePath).absoluteFilePath();
    data->setUrls({QUrl::fromLocalFile(absolute)});
    data->setText(options.text.isEmpty() ? absolute : options.text);
    QImageReader reader(absolute);
    reader.setDecideFormatFromContent(true);
    // canRead passing does not mean the picture decodes, so the image is checked too. When either
    // fails, the URL and the text still go to the clipboard.
    if (reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull())
            data->setImageData(image);
    }
    AppClipboard::setMimeData(data);
}

// Writes what is shared to path; false (logged) when it could not.
bool saveShared(const ShareOptions &options, const QString &path) {
    QByteArray bytes;
    if (options.filePath.isEmpty()) {
        bytes = options.text.toUtf8();
    } else {
        // The user chose the shared file itself, so there is nothing to write. Both paths are made
        // absolute first, so that a relative filePath still matches the full path from the dialog.
        if (QFileInfo(options.filePath).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
            return true;
        QFile source(options.filePath);
        if (!source.open(QIODevice::ReadOnly)) {
            qCWarning(lcKit).noquote() << "share: cannot read" << QFileInfo(options.filePath).fileName() << "-" << source.errorString();
            return false;
        }
        bytes = source.readAll();
    }
    // A copy the user keeps for themselves: the umask's mode, as any program would save it.
    if (const auto failed = PrivateFiles::replaceFile(path, bytes, PrivateFiles::FileAccess::userDefault)) {
        qCWarning(lcKit).noquote() << "share: cannot save" << QFileInfo(path).fileName() << "-" << failed->message;
        return false;
    }
    return true;
}

// The caller's name wins, then the shared file's own; plain text gets a fixed .txt name, which
// suits the UTF-8 bytes saveShared writes for it.
QString shareSuggestedName(const ShareOptions &options) {
    if (!options.suggestedFileName.isEmpty())
        return options.suggestedFileName;
    if (!options.filePath.isEmpty())
        return QFileInfo(options.filePath).fileName();
    return QStringLiteral("thepelora.txt");
}

// Called after a wait, when the screen that asked may be gone: the QPointer then reads null and
// the message is dropped.
void tellShareFailure(const QPointer<QWidget> &context, const QString &text) {
    if (context && isMounted(context))
        MessageBar::show(context, text, MessageBarOptions{.error = true});
}

} // namespace

QCoro::Task<std::optional<ShareResult>> showShareSheet(QWidget *context, ShareOptions options) {
    if (options.name.isEmpty())
        options.name = QStringLiteral("share_sheet");
    // context is a raw pointer and may dangle once the coroutine has been suspended, so after the
    // first co_await only guard is used. options is a by-value parameter for the same reason: it
    // lives in the coroutine's frame.
    QPointer<QWidget> guard(context);
    const QUrl openTarget = shareOpenTarget(options);

    RouteOptions route;
    route.name = options.name;
    // The content is built only when the dialog really shows (a pre-answered one builds nothing).
    const bool canOpen = openTarget.isValid();
    // Copies options rather than moving it, as it is needed again once the choice is in.
    ModalContent content = [options, canOpen] { return buildShareContent(options, canOpen); };
    const std::optional<QString> choice = co_await showDialog<QString>(context, std::move(content), route);
    // A dismissed dialog gives no choice, so action is empty and matches no branch; the warning at
    // the end tests choice, which keeps a plain cancel out of the log.
    const QString action = choice.value_or(QString());

    if (action == kShareCopyAnswer) {
        copyShared(options);
        // The copy is already made here, so Copy is returned even when no screen is left to show
        // the message.
        if (guard && isMounted(guard))
            MessageBar::show(guard, QStringLiteral("Скопировано"));
        co_return ShareResult{ShareAction::Copy, {}};
    }
    if (action == kShareSaveAnswer) {
        FilePickerOptions save;
        save.name = QStringLiteral("share_save_as");
        save.title = QStringLiteral("Сохранить как");
        save.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        save.suggestedName = shareSuggestedName(options);
        // If the screen is gone by now, guard passes null and the file dialog opens without a
        // parent window.
        const std::optional<QString> path = co_await pickSaveFile(guard, save);
        // No path is a cancel, not a failure, so no message is shown.
        if (!path)
            co_return std::nullopt;
        if (!saveShared(options, *path)) {
            tellShareFailure(guard, QStringLiteral("Не удалось сохранить файл"));
            co_return std::nullopt;
        }
        co_return ShareResult{ShareAction::SaveAs, *path};
    }
    if (action == kShareOpenAnswer) {
        // The sheet has no open button in this case, but a pre-answered dialog can still answer
        // open.
        if (!openTarget.isValid()) {
            qCWarning(lcKit).noquote() << "share" << options.name << "answered open for something that cannot be opened";
            co_return std::nullopt;
        }
        const QStringList schemes = openTarget.isLocalFile() ? QStringList{QStringLiteral("file")} : QStringList{};
        if (!launchUrl(openTarget, schemes)) {
            tellShareFailure(guard, QStringLiteral("Не удалось открыть"));
            co_return std::nullopt;
        }
        co_return ShareResult{ShareAction::Open, {}};
    }
    if (choice)
        qCWarning(lcKit).noquote() << "share" << options.name << "got an unknown answer" << *choice;
    co_return std::nullopt;
}
