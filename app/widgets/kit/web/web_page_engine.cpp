#include "widgets/kit/web/web_page_engine.h"

#include "reset_registry.h"
#include "runtime_module.h"
#include "widgets/kit/kit_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLibrary>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

// Qt GUI's process-wide share context (exported, not in a public header): what
// Qt::AA_ShareOpenGLContexts makes while QApplication is built, loading Mesa before the first
// frame. Qt WebEngine 6.4 shares the textures it renders through it and dereferences it
// unchecked, so it must exist before the engine starts.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

using OpenPage = WebPageEngine *(*)(QObject *, WebPageEngine::NavigationHandler);

QString &modulePathOverride() {
    static QString path;
    PELORA_REGISTER_RESET("WebPageEngine.modulePath", [] { path.clear(); });
    return path;
}

// The share context is made once the first page needs the engine, before the module loads (the
// engine checks it while being loaded). Failing to create it leaves an invalid context, which
// the engine takes for "no GPU" and renders in software.
void ensureGlobalShareContext() {
    if (QOpenGLContext::globalShareContext())
        return;
    QElapsedTimer took;
    took.start();
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        qCWarning(lcKit) << "web page: no OpenGL context; the engine renders in software";
    qt_gl_set_global_share_context(context);
    // After the engine's own clean-up, which is added later and so runs earlier.
    qAddPostRoutine([] {
        QOpenGLContext *shared = QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
    qCDebug(lcKit) << "web page: shared OpenGL context made in" << took.elapsed() << "ms";
}

OpenPage loadModule(QString *whyNot) {
    static QString loadedFrom;
    static OpenPage open = nullptr;
    const QString path = modulePathOverride().isEmpty() ? runtimeModulePath(QStringLiteral("pelora_web_engine"))
                                                        : modulePathOverride();
    if (open && loadedFrom == path)
        return open;
    open = nullptr;
    ensureGlobalShareContext();
    QElapsedTimer took;
    took.start();
    // Stays loaded for the rest of the process: QLibrary does not unload when it goes.
    QLibrary module(path);
    open = reinterpret_cast<OpenPage>(module.resolve("peloraOpenWebPage"));
    if (!open) {
        // A failure is not kept: the next page tries again.
        if (whyNot)
            *whyNot = module.errorString();
        qCWarning(lcKit).noquote() << "web page: the web engine module is unavailable:" << module.errorString();
        return nullptr;
    }
    loadedFrom = path;
    qCDebug(lcKit) << "web page: web engine module loaded in" << took.elapsed() << "ms";
    return open;
}

} // namespace

WebPageEngine *WebPageEngine::open(QObject *parent, NavigationHandler handler, QString *whyNot) {
    const OpenPage openPage = loadModule(whyNot);
    return openPage ? openPage(parent, std::move(handler)) : nullptr;
}

void WebPageEngine::setModulePathForTesting(const QString &path) {
    modulePathOverride() = path;
}

#include "moc_web_page_engine.cpp"
