#include "themed_host.h"

#include "widgets/kit/controls/kit_fields.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

// Ctrl+V with nothing on the X11 clipboard: Qt 6.4's own insertion dereferences the empty
// clipboard's data and ends the program; the kit's multi-line field takes text only.
TEST(KitX11Test, PasteIntoAMultiLineFieldWithAnEmptyClipboard) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ThemedHost host(ThemeMode::Light);
    auto *area = host.add(new KitTextArea(QStringLiteral("Комментарий")));
    area->setText(QStringLiteral("было"));
    host.show();
    host.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    area->editor()->setFocus();
    area->editor()->moveCursor(QTextCursor::End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == area->editor(); }));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(host.window.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(area->text(), QStringLiteral("было"));

    // Text on the clipboard still pastes, lines and all.
    QGuiApplication::clipboard()->setText(QStringLiteral(" и стало\nдве строки"));
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral(" и стало\nдве строки"); }));
    QTest::keyClick(host.window.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(area->text(), QStringLiteral("было и стало\nдве строки"));
}
