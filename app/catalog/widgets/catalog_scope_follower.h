#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class CatalogController;
class QWidget;

// The catalogue controller in scope above a screen of the filters tab. Those screens are built
// before they are placed, so the controller is looked up again whenever the screen is re-parented
// or shown; onChanged runs when another controller is found and on each change of the current
// one. Lives as a child of the screen it follows.
class CatalogScopeFollower : public QObject {
    Q_OBJECT
public:
    CatalogScopeFollower(QWidget *owner, std::function<void()> onChanged);

    CatalogController *controller() const { return mCatalog; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebind();

    QWidget *mOwner;
    std::function<void()> mOnChanged;
    QPointer<CatalogController> mCatalog;
    QMetaObject::Connection mConnection;
};
