#pragma once

#include "window_clicks.h"

#include "app/widgets/kit/themed_host.h"
#include "test_support.h"

#include "legal/legal_catalog.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

// A shown navigator under a theme scope (light unless told), with a first page the legal
// screens open over, and an asset folder of the test's own when a test writes documents.
class LegalScreensTest : public ::testing::Test {
protected:
    void show(ThemeMode mode = ThemeMode::Light) {
        host = std::make_unique<ThemedHost>(mode);
        host->window.resize(420, 760);
        host->layout->setContentsMargins(0, 0, 0, 0);
        nav = host->add(new Navigator);
        page = new QWidget;
        RouteOptions options;
        options.name = QStringLiteral("page");
        nav->push(page, options);
        host->show();
    }

    // Documents come from a folder written by the test instead of the bundle.
    void useOwnAssets() {
        ASSERT_TRUE(assets.isValid());
        ASSERT_TRUE(QDir(assets.path()).mkpath(QStringLiteral("assets/legal")));
        LegalCatalog::setAssetRootForTesting(assets.path());
    }
    void writeAsset(LegalDocumentKind kind, const QString &text) {
        QFile file(QDir(assets.path()).filePath(LegalCatalog::assetPath(kind)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QWidget *top() const { return nav->currentRoute().widget; }
    template <typename T = QWidget>
    T *findInTop(const char *name) const {
        QWidget *t = top();
        return t ? t->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    static void tap(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
    }

    std::unique_ptr<ThemedHost> host;
    Navigator *nav = nullptr;
    QWidget *page = nullptr;
    QTemporaryDir assets;
};
