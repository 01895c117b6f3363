#pragma once

#include "profile/profile_view_model.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;

// The profile and settings tab: the guest view or the signed-in view, whichever the sign-in
// state calls for, switching by itself when it changes (a sign-in, a sign-out, an account
// deletion). Its favourites are loaded when it is created and again on every local data change,
// for guests too; only the signed-in view shows them.
//
// The view is built when the screen is first shown (inside the window, so that it finds the
// theme and catalogue scopes above it). Objects tests find: "profileGuestView" or
// "profileSignedInView" (the scrolling view), "profileSection.<id>" (ProfileSectionHeader, id of
// profileSectionKey), "profileEntry.<item>" (the entry tiles, item of profileItemKey), and the
// objects of profile_blocks.h.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    // The view on screen; none before the first show.
    std::optional<ProfileView> shownView() const { return mShown; }
    QWidget *viewWidget() const { return mView; }
    ProfileFavorites *favorites() const { return mFavorites; }

    static QString profileSectionKey(ProfileSectionId id);
    static QString profileItemKey(ProfileItem item);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Builds the view of the current sign-in state when another one (or none) is shown.
    void syncView();

    QVBoxLayout *mLayout;
    ProfileFavorites *mFavorites;
    QPointer<QWidget> mView;
    std::optional<ProfileView> mShown;
};
