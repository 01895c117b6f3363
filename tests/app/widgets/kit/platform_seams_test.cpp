/*
 * Drives the functions through which widgets reach the desktop (URL launching, clipboard, share
 * sheet, file and image dialogs) and checks both the answer and what it left behind. Most tests
 * put an answer into ModalAnswers under a dialog's name, then let runTask carry the returned task
 * to its result, while a recording launcher notes the URLs it is handed. Tests that need a real
 * dialog start the task first, find the visible widget, act on it and only then call runTask,
 * because the task waits for that widget. The launcher, clipboard, message bar and prepared
 * answers outlive a single call, so the table tests clear what they check before each row.
 */
#include "window_shows.h"
#include "window_clicks.h"
#include "app/widgets/kit/kit_test_support.h"

#include "fakes/recording_url_launcher.h"
#include "reset_registry.h"
#include "test_support.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/platform/file_picker.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/platform/share_sheet.h"
#include "widgets/kit/platform/url_launcher.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>
#include <QtCore/QAbstractProxyModel>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Gives a marker instead of an empty string when the file cannot be opened, so a failed comparison
// tells a file that was never written from one written empty.
QString seamsReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// A failed ASSERT leaves only this helper, not the calling test. The QFile destructor flushes and
// closes the file, so callers can read it or offer it to a dialog as soon as this returns.
void seamsWriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Checks with EXPECT because gtest's ASSERT macros need a function returning void, and this one
// returns the path for use in the caller's initialiser.
QString seamsWriteImage(const QString &path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString describeShare(const std::optional<ShareResult> &result) {
    if (!result)
        return QStringLiteral("none");
    switch (result->action) {
    case ShareAction::Copy:
        return QStringLiteral("copy");
    case ShareAction::SaveAs:
        return QStringLiteral("save:") + QFileInfo(result->savedPath).fileName();
    case ShareAction::Open:
        return QStringLiteral("open");
    }
    // The switch has no default label, so a compiler that checks enums can warn when an action is
    // added. A value outside the enum gives a null string, which matches none of the expected
    // texts.
    return {};
}

// A bar that is still current but already dismissed counts as no message, so an empty string means
// that nothing is being said to the user.
QString shownMessage(const QWidget *widget) {
    MessageBar *bar = MessageBar::current(widget);
    return bar && !bar->isDismissed() ? bar->text() : QString();
}

// Adds a temporary folder to the navigator fixture. gtest builds a new fixture for each test, and
// QTemporaryDir removes the folder with its contents afterwards, so file names can repeat between
// tests.
class SeamsTest : public NavigatorFixture {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // The file dialog the picker shows (a closed one from an earlier pick may still be a child).
    QFileDialog *shownFileDialog() const {
        QFileDialog *dialog = nullptr;
        // Looks again until a dialog is visible or the wait gives up; in the second case the
        // result is null, so callers assert on it before use. With several visible dialogs the
        // last one found wins.
        waitUntil([&] {
            for (QFileDialog *shown : nav->window()->findChildren<QFileDialog *>(QStringLiteral("openFileDialog")))
                if (shown->isVisible())
                    dialog = shown;
            return dialog != nullptr;
        });
        return dialog;
    }
};

} // namespace

// --- URL launcher -------------------------------------------------------------------------

TEST(UrlLauncherSeam, OnlyWebSchemesLeaveUnlessTheCallerNamesMore) {
    // One URL with the schemes the caller allows on top of the web ones, and whether it should get
    // out.
    struct Row {
        const char *url;
        QStringList extra;
        bool launched;
    };
    const Row rows[] = {
        {"https://thepelora.app/legal/terms", {}, true},
        {"http://127.0.0.1:8787/x", {}, true},
        {"HTTPS://Example.org/", {}, true},
        {"https:no-host", {}, false},
        {"ftp://files.example.org/a.zip", {}, false},
        {"file:///etc/passwd", {}, false},
        {"javascript:alert(1)", {}, false},
        {"mailto:support@thepelora.app", {}, false},
        {"mailto:support@thepelora.app", {QStringLiteral("mailto")}, true},
        {"tg://resolve?domain=thepelora", {QStringLiteral("TG")}, true},
        {"tg://resolve?domain=thepelora", {QStringLiteral("mailto")}, false},
        {"not a url at all", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        auto &launcher = RecordingUrlLauncher::installed();
        launcher.clear();
        const QUrl url(QString::fromUtf8(row.url));
        // The question and the act have to agree, or a button could be offered for a link that
        // then does nothing.
        EXPECT_EQ(canLaunchUrl(url, row.extra), row.launched);
        EXPECT_EQ(launchUrl(url, row.extra), row.launched);
        // A refused URL must not even reach the launcher, which the false return value alone would
        // not prove.
        EXPECT_EQ(launcher.urls(), row.launched ? QList<QUrl>{url} : QList<QUrl>{});
    }
}

TEST(UrlLauncherSeam, FailuresAndRefusalsAreLoggedWithoutPathOrQuery) {
    auto &launcher = RecordingUrlLauncher::installed();
    // Holds for one launch only: the first call below fails by it, and the last one in the test
    // succeeds again.
    launcher.setNextAnswer(false);
    LogCapture log;
    EXPECT_FALSE(launchUrl(QUrl(QStringLiteral("https://bank.example/pay?token=s3cret"))));
    EXPECT_FALSE(launchUrl(QUrl(QStringLiteral("ftp://files.example/private/key?sig=s3cret"))));
    // One URL out of two: the https one was handed over and turned down by the launcher, the ftp
    // one was refused before it got there.
    EXPECT_EQ(launcher.urls().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("no handler opened https://bank.example")));
    EXPECT_TRUE(log.contains(QStringLiteral("refused ftp://files.example")));
    // The query of both URLs holds this word and the path of the second holds "private", so
    // finding either in the log would mean that more than scheme and host was written.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(log.contains(QStringLiteral("private")));
    // The next one is answered by the default again.
    EXPECT_TRUE(launchUrl(QUrl(QStringLiteral("https://bank.example/"))));
}

// --- Clipboard ------------------------------------------------------------------------------

TEST(ClipboardSeam, OffscreenClipboardHoldsTextUntilTheReset) {
    EXPECT_TRUE(AppClipboard::text().isEmpty());
    AppClipboard::setText(QStringLiteral("vless://секрет@host:443"));
    // Read through Qt as well as through AppClipboard, to prove that the text is on the
    // application's clipboard and not just in a copy kept by the wrapper.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vless://секрет@host:443"));
    EXPECT_EQ(AppClipboard::text(), QStringLiteral("vless://секрет@host:443"));
    // What one test copies is gone for the next one.
    ResetRegistry::resetAll();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// --- Share sheet ----------------------------------------------------------------------------

TEST_F(SeamsTest, ShareOfTextRunsTheChosenAction) {
    const QString link = QStringLiteral("https://thepelora.app/l/provider/42");
    // One answer to the sheet with everything it may touch: result, clipboard, launcher and
    // message bar. The launched count includes attempts that failed, so "open fails" expects 1
    // with no result.
    struct Row {
        const char *label;
        QVariant sheetAnswer;
        QVariant saveAnswer; // invalid: the save dialog is cancelled
        bool launcherOpens;
        QString text;
        QString expected;
        QString clipboard;
        int launched;
        QString message;
    };
    // Both "open plain text" and the unknown answer "print" end like a dismissed sheet, with no
    // launch and no message. A failed open also gives no result, but it does tell the user.
    const Row rows[] = {
        {"copy", QStringLiteral("copy"), {}, true, link, QStringLiteral("copy"), link, 0, QStringLiteral("Скопировано")},
        {"dismissed", QVariant(), {}, true, link, QStringLiteral("none"), QString(), 0, QString()},
        {"save", QStringLiteral("save"), path(QStringLiteral("shared.txt")), true, link, QStringLiteral("save:shared.txt"), QString(), 0, QString()},
        {"save cancelled", QStringLiteral("save"), QVariant(), true, link, QStringLiteral("none"), QString(), 0, QString()},
        {"open", QStringLiteral("open"), {}, true, link, QStringLiteral("open"), QString(), 1, QString()},
        {"open fails", QStringLiteral("open"), {}, false, link, QStringLiteral("none"), QString(), 1, QStringLiteral("Не удалось открыть")},
        {"open plain text", QStringLiteral("open"), {}, true, QStringLiteral("ThePelora · Провайдер"), QStringLiteral("none"), QString(), 0, QString()},
        {"unknown answer", QStringLiteral("print"), {}, true, link, QStringLiteral("none"), QString(), 0, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Comes before the new answers, which it would otherwise wipe. Rows such as "copy" never
        // reach the save dialog, so their prepared save answer would still be waiting for a later
        // row.
        ModalAnswers::reset();
        AppClipboard::clear();
        MessageBar::hideCurrent(nav);
        auto &launcher = RecordingUrlLauncher::installed();
        launcher.clear();
        // Set in every row, true or false, so that the failing row does not decide the ones after
        // it.
        launcher.defaultAnswer = row.launcherOpens;
        // The sheet asks under the name given in its options, so this string has to match
        // options.name below. The save step asks under its own fixed name, "share_save_as".
        ModalAnswers::setNextAnswer(QStringLiteral("provider_share"), row.sheetAnswer);
        ModalAnswers::setNextAnswer(QStringLiteral("share_save_as"), row.saveAnswer);

        ShareOptions options;
        options.name = QStringLiteral("provider_share");
        options.text = row.text;
        const auto result = runTask(showShareSheet(nav, options));

        EXPECT_EQ(describeShare(result), row.expected);
        EXPECT_EQ(AppClipboard::text(), row.clipboard);
        EXPECT_EQ(launcher.urls().size(), row.launched);
        EXPECT_EQ(shownMessage(nav), row.message);
        EXPECT_EQ(nav->depth(), 1); // a pre-answered sheet is never shown
        // Only the "save" row gets here, as a cancelled save has no result. The file is read back
        // to check that the text itself was written and not just a path returned.
        if (result && result->action == ShareAction::SaveAs) {
            EXPECT_EQ(seamsReadFile(result->savedPath), link);
        }
    }
}

TEST_F(SeamsTest, ShareSheetShownOffersOpenOnlyForALink) {
    // Has to exist before the sheet is built in order to notice a window opened along the way.
    WindowShows shows;
    auto &launcher = RecordingUrlLauncher::installed();
    ShareOptions options;
    options.subject = QStringLiteral("Тариф «Год»");
    options.text = QStringLiteral("https://thepelora.app/l/tariff/7");
    // No answer is prepared, so a real sheet is pushed. It is on the navigator as soon as the call
    // returns, which is why the depth is checked without waiting and before the task is run.
    auto task = showShareSheet(nav, options);
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().kind, RouteKind::Dialog);
    auto *title = nav->findChild<QLabel *>(QStringLiteral("shareTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Тариф «Год»"));
    EXPECT_EQ(shows.text(), "") << "a part of the sheet opened as a window";
    auto *open = nav->findChild<QPushButton *>(QStringLiteral("shareOpen"));
    ASSERT_NE(open, nullptr);
    // The click settles the answer; runTask below then only collects it. Calling runTask first
    // would leave it waiting for a click that never comes.
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(describeShare(runTask(std::move(task))), QStringLiteral("open"));
    EXPECT_EQ(launcher.urls(), QList<QUrl>{QUrl(options.text)});
    EXPECT_EQ(nav->depth(), 1);

    // The same options with plain text instead of a link: the sheet is expected to leave the open
    // button out altogether, not merely to hide it.
    options.text = QStringLiteral("Просто текст");
    auto plain = showShareSheet(nav, options);
    ASSERT_EQ(nav->depth(), 2);
    // Searching the current route's widget instead of the whole navigator keeps a button of the
    // first sheet, should that sheet still exist, from being taken for one of this sheet.
    QWidget *sheet = nav->currentRoute().widget;
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QPushButton *>(QStringLiteral("shareOpen")), nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("shareCopy")), Qt::LeftButton);
    EXPECT_EQ(describeShare(runTask(std::move(plain))), QStringLiteral("copy"));
    EXPECT_EQ(AppClipboard::text(), QStringLiteral("Просто текст"));
}

TEST_F(SeamsTest, ShareOfAFileCopiesItsPictureSavesItsBytesAndOpensItAsAFile) {
    const QString png = seamsWriteImage(path(QStringLiteral("thepelora_compare.png")), QSize(30, 20));
    ShareOptions options;
    options.filePath = png;
    options.text = QStringLiteral("ThePelora · сравнение");

    // Three answers in a row, one for each showShareSheet call below, in this order. They are
    // stored under "share_sheet" because the options here set no name of their own.
    ModalAnswers::setNextAnswers(QStringLiteral("share_sheet"),
                                 {QStringLiteral("copy"), QStringLiteral("save"), QStringLiteral("open")});
    EXPECT_EQ(describeShare(runTask(showShareSheet(nav, options))), QStringLiteral("copy"));
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // One copy offers the file in three forms, as a file URL, as text and as a decoded picture, so
    // a program that pastes can take the one it understands.
    EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(png)});
    EXPECT_EQ(copied->text(), options.text);
    EXPECT_EQ(qvariant_cast<QImage>(copied->imageData()).size(), QSize(30, 20));

    ModalAnswers::setNextAnswer(QStringLiteral("share_save_as"), path(QStringLiteral("copy.png")));
    EXPECT_EQ(describeShare(runTask(showShareSheet(nav, options))), QStringLiteral("save:copy.png"));
    // The saved copy is decoded again: a size of 30 by 20 shows that the picture arrived and not
    // the accompanying text.
    EXPECT_EQ(QImage(path(QStringLiteral("copy.png"))).size(), QSize(30, 20));

    EXPECT_EQ(describeShare(runTask(showShareSheet(nav, options))), QStringLiteral("open"));
    // Just one URL, so copying and saving launched nothing. Plain launchUrl refuses file: in the
    // table above, yet the sheet may open the file it was given.
    EXPECT_EQ(RecordingUrlLauncher::installed().urls(), QList<QUrl>{QUrl::fromLocalFile(png)});
}

TEST_F(SeamsTest, ShareSaveIntoAnUnwritablePlaceFailsAndSaysSo) {
    ModalAnswers::setNextAnswer(QStringLiteral("share_sheet"), QStringLiteral("save"));
    // The parent folders do not exist, so opening the target fails without any change of
    // permissions, and the save step is expected not to create them.
    ModalAnswers::setNextAnswer(QStringLiteral("share_save_as"), path(QStringLiteral("no/such/folder/a.txt")));
    ShareOptions options;
    options.text = QStringLiteral("текст");
    // A failed write returns the same "none" as a cancelled dialog; only the message tells the
    // user which of the two happened.
    EXPECT_EQ(describeShare(runTask(showShareSheet(nav, options))), QStringLiteral("none"));
    EXPECT_EQ(shownMessage(nav), QStringLiteral("Не удалось сохранить файл"));
}

// --- File and image pickers ---------------------------------------------------------------

TEST_F(SeamsTest, ImagePickerReturnsTheDecodedImageOrRefusesTheFile) {
    seamsWriteImage(path(QStringLiteral("photo.png")), QSize(400, 200));
    seamsWriteImage(path(QStringLiteral("small.png")), QSize(40, 20));
    // This file and the next end in .png but cannot be decoded, so the rows using them show that
    // the content decides and not the name.
    seamsWriteFile(path(QStringLiteral("fake.png")), "это не картинка, а текст");
    seamsWriteFile(path(QStringLiteral("broken.png")), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    struct Row {
        QString answer; // empty: cancelled
        qint64 maxBytes;
        QSize expectedSize; // invalid: nothing picked
        ImagePickError error;
    };
    // With a limit of 160 by 160, the 400 by 200 photo is scaled by 160/400 = 0.4 to 160 by 80,
    // while the 40 by 20 one is not enlarged. The same photo fails once the file limit drops from
    // 1 << 20 bytes to 64. Cancelling picks nothing but is no error.
    const Row rows[] = {
        {QStringLiteral("photo.png"), 1 << 20, QSize(160, 80), ImagePickError::None},
        {QStringLiteral("small.png"), 1 << 20, QSize(40, 20), ImagePickError::None},
        {QStringLiteral("fake.png"), 1 << 20, QSize(), ImagePickError::NotAnImage},
        {QStringLiteral("broken.png"), 1 << 20, QSize(), ImagePickError::NotAnImage},
        {QStringLiteral("photo.png"), 64, QSize(), ImagePickError::TooLarge},
        {QStringLiteral("missing.png"), 1 << 20, QSize(), ImagePickError::Unreadable},
        {QString(), 1 << 20, QSize(), ImagePickError::None},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer.toStdString() + " max " + std::to_string(row.maxBytes));
        MessageBar::hideCurrent(nav);
        // An invalid QVariant stands for a cancelled dialog; an empty path would be an answer of a
        // different kind.
        ModalAnswers::setNextAnswer(QStringLiteral("image_picker"), row.answer.isEmpty() ? QVariant() : QVariant(path(row.answer)));
        ImagePickerOptions options;
        options.maxFileBytes = row.maxBytes;
        options.maxSize = QSize(160, 160);
        const auto picked = runTask(pickImage(nav, options));
        ASSERT_EQ(picked.has_value(), row.expectedSize.isValid());
        if (picked) {
            EXPECT_EQ(picked->path, path(row.answer));
            EXPECT_EQ(picked->image.size(), row.expectedSize);
        }
        // Covers the quiet rows too: without a bar shownMessage is empty, so the text for None has
        // to be empty as well.
        EXPECT_EQ(shownMessage(nav), imagePickErrorText(row.error));

        // pickImage returns only an optional image, so the exact reason is read by loading the
        // same file directly. The cancelled row has no file to load and keeps None.
        ImagePickError error = ImagePickError::None;
        if (!row.answer.isEmpty())
            loadPickedImage(path(row.answer), options, &error);
        EXPECT_EQ(error, row.error);
    }
    // One request for each of the seven rows, the cancelled one included; loading the file
    // directly asks nothing.
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("image_picker")), 7);
}

TEST_F(SeamsTest, FilePickersArePreAnsweredWithAPath) {
    // Used up in order by the three calls below: a path, a cancel, and a number, which cannot be a
    // path. The files are never created, so a prepared path is expected back without a check that
    // it exists.
    ModalAnswers::setNextAnswers(QStringLiteral("file_picker"), {QStringLiteral("/tmp/a.json"), QVariant(), 42});
    EXPECT_EQ(runTask(pickFile(nav)), std::optional<QString>(QStringLiteral("/tmp/a.json")));
    EXPECT_EQ(runTask(pickFile(nav)), std::nullopt);
    EXPECT_EQ(runTask(pickFile(nav)), std::nullopt); // not a path: nothing, logged

    FilePickerOptions save;
    // A picker with a name of its own is answered under that name, so several pickers can be
    // prepared apart from each other.
    save.name = QStringLiteral("export_config");
    ModalAnswers::setNextAnswer(save.name, QStringLiteral("/tmp/b.json"));
    EXPECT_EQ(runTask(pickSaveFile(nav, save)), std::optional<QString>(QStringLiteral("/tmp/b.json")));
}

// The image picker opens in a folder that exists: Pictures, or the home folder when there is
// none, never with "Pictures" typed in as a file name.
TEST_F(SeamsTest, ImagePickerStartsInAFolderThatExists) {
    // Reads HOME when it is constructed, so it has to stand before the qputenv below. The
    // destructor puts the value back even when an ASSERT leaves the test early.
    struct HomeOverride {
        QByteArray old = qgetenv("HOME");
        ~HomeOverride() { qputenv("HOME", old); }
    } home;
    qputenv("HOME", QFile::encodeName(dir.path()));
    // The order matters: the folder made in the second pass stays, so running "with Pictures"
    // first would leave no case without it.
    for (const bool pictures : {false, true}) {
        SCOPED_TRACE(pictures ? "with Pictures" : "without Pictures");
        if (pictures)
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Pictures")));
        auto task = pickImage(nav, ImagePickerOptions{});
        QFileDialog *dialog = shownFileDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), pictures ? path(QStringLiteral("Pictures")) : dir.path());
        const auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString());
        // The dialog has to be closed before runTask, which otherwise would wait for an answer
        // nobody gives.
        dialog->reject();
        EXPECT_FALSE(runTask(std::move(task)).has_value());
    }
}

// The file list writes dates and sizes in the application's locale, whatever the system's.
TEST_F(SeamsTest, FileDialogWritesDatesAndSizesInTheApplicationsLocale) {
    // A default-constructed QLocale is the current default, so this must be created before
    // setDefault changes it. The default is shared by the whole process and has to be restored for
    // later tests.
    struct DefaultLocale {
        QLocale old;
        ~DefaultLocale() { QLocale::setDefault(old); }
    } restore;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString file = path(QStringLiteral("config.json"));
    seamsWriteFile(file, QByteArray(2048, 'x'));
    const QDateTime stamp(QDate(2026, 12, 16), QTime(9, 30));
    {
        // The time is set after the content, since writing would move it again. ReadWrite keeps
        // the 2048 bytes, where WriteOnly alone would truncate them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    FilePickerOptions options;
    options.directory = dir.path();
    auto task = pickFile(nav, options);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = nav->window()->findChild<QFileDialog *>(QStringLiteral("openFileDialog"))); }));
    // The view shows this proxy, while the file system model behind it is the one that finds a
    // file by path. The row is therefore looked up in the source and mapped to the proxy before
    // its cells are read.
    QAbstractItemModel *shown = dialog->proxyModel();
    ASSERT_NE(shown, nullptr);
    auto *files = qobject_cast<QFileSystemModel *>(dialog->proxyModel()->sourceModel());
    ASSERT_NE(files, nullptr);
    QModelIndex row;
    // QFileSystemModel reads folders in the background, so the row and its size may come in later
    // than the dialog. Waiting for both keeps the cells below from being read half filled.
    ASSERT_TRUE(waitUntil([&] { return (row = dialog->proxyModel()->mapFromSource(files->index(file))).isValid() &&
                                       files->size(files->index(file)) == 2048; }));
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // QFileSystemModel has the modification date in column 3 and the size in column 1.
    EXPECT_EQ(shown->index(row.row(), 3, row.parent()).data().toString(), russian.toString(stamp, QLocale::ShortFormat));
    EXPECT_EQ(shown->index(row.row(), 1, row.parent()).data().toString(), russian.formattedDataSize(2048));
    dialog->reject();
    EXPECT_FALSE(runTask(std::move(task)).has_value());
}

// However the dialog ends, the keyboard is back where it was: the window active, the control
// the dialog was opened from focused.
TEST_F(SeamsTest, AFileDialogGivesTheFocusBackToItsOpener) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // Stands before the opener in the tab order, so focus that merely fell to the first control of
    // the page would not pass for focus given back.
    column->addWidget(new KitButton(QStringLiteral("Раньше")));
    auto *opener = new KitButton(QStringLiteral("Прикрепить"));
    column->addWidget(opener);
    nav->replaceAll(page);
    // QApplication::focusWidget() is null while no window of the application is active, so every
    // focus check below depends on this.
    ASSERT_TRUE(WindowClicks::activate(nav->window()));
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), opener);
        FilePickerOptions options;
        options.directory = dir.path();
        auto task = pickFile(opener, options);
        QFileDialog *dialog = shownFileDialog();
        ASSERT_NE(dialog, nullptr);
        if (accept) {
            // Written before it is selected, because the dialog opens existing files and would not
            // accept a missing one.
            seamsWriteFile(path(QStringLiteral("a.txt")), "a");
            dialog->selectFile(path(QStringLiteral("a.txt")));
            // The call is virtual, so going through the base class still runs the file dialog's
            // own handling of the selection.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        runTask(std::move(task));
        // The focus may come back a little after the task has ended, hence the wait instead of a
        // single look.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == opener; }))
            << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_EQ(QApplication::activeWindow(), nav->window());
    }
}

// The dialog came from a control that is gone when it closes (the "Продолжить" of a question
// laid over the screen): the window comes back active with the focus on the screen that asked,
// so Tab and the screen reader go on from there.
TEST_F(SeamsTest, AFileDialogWhoseOpenerWentGivesTheFocusToTheScreenThatAsked) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // Comes first in the tab order but outside the asking part, so focus landing here would show
    // that the window's first control was taken instead of the asking screen's.
    auto *first = new KitButton(QStringLiteral("Фото"));
    column->addWidget(first);
    auto *asking = new QWidget;
    auto *askingColumn = new QVBoxLayout(asking);
    auto *send = new KitButton(QStringLiteral("Отправить"));
    askingColumn->addWidget(send);
    column->addWidget(asking);
    auto *question = new KitButton(QStringLiteral("Продолжить"));
    column->addWidget(question);
    nav->replaceAll(page);
    ASSERT_TRUE(WindowClicks::activate(nav->window()));
    // The focus sits on the question while the picker is opened for "asking", so the control that
    // had the focus and the widget passed in are different here.
    question->setFocus(Qt::TabFocusReason);
    FilePickerOptions options;
    options.directory = dir.path();
    auto task = pickFile(asking, options);
    QFileDialog *dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    // Deleted while the dialog is open, so by the time it closes the control that had the focus no
    // longer exists and must not be touched.
    delete question;
    seamsWriteFile(path(QStringLiteral("a.png")), "a");
    dialog->selectFile(path(QStringLiteral("a.png")));
    static_cast<QDialog *>(dialog)->accept();
    runTask(std::move(task));
    // "send" is the one button inside the widget handed to pickFile, so the focus has to go into
    // that widget and not just to some control of the page.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == send; }))
        << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(QApplication::activeWindow(), nav->window());
}

TEST_F(SeamsTest, FileDialogAnswersWithoutBlockingAndCancelsWithItsWindow) {
    seamsWriteFile(path(QStringLiteral("config.json")), "{}");
    FilePickerOptions options;
    options.directory = dir.path();
    // Returns with the dialog still open; a nested, blocking exec() would never let the lines
    // below reach it.
    auto task = pickFile(nav, options);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = nav->window()->findChild<QFileDialog *>(QStringLiteral("openFileDialog"))); }));
    EXPECT_TRUE(dialog->isVisible());
    dialog->selectFile(path(QStringLiteral("config.json")));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its accept()
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(path(QStringLiteral("config.json"))));

    // A dialog whose window goes away answers "cancelled" instead of leaving the caller waiting.
    auto *window = new QWidget;
    window->show();
    // The parent here is a bare window with no navigator, and its dialog is there as soon as the
    // call returns.
    auto orphan = pickSaveFile(window, options);
    ASSERT_NE(window->findChild<QFileDialog *>(QStringLiteral("saveFileDialog")), nullptr);
    // Takes the dialog with it as a child. The task has not been run yet, so it must still be able
    // to finish after the window it was given is gone.
    delete window;
    EXPECT_EQ(runTask(std::move(orphan)), std::nullopt);
}
