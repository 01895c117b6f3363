#pragma once

#include <QtWidgets/QWidget>

class QScrollArea;
class QVBoxLayout;
class SupportHub;
class SupportHubHost;

// The hub body: for a guest the guest banner, then the introduction with the hub actions, the
// report card and the tickets under "Открытые" and "Архив" (or the empty state). From kWideMin
// wide the list is a column at the left (kDesktopListWidth: the phone layout's kListWidth cuts
// the chips' texts at desktop font sizes, and the report card's title needs its line) with a divider and a placeholder text beside it;
// narrower, the list takes the whole width. Rebuilds itself when the catalogue above it
// changes (the labels come from it). Objects: "supportHubBody", "supportHubList",
// "supportHubWideDivider", "supportHubWidePlaceholder", "supportHubSectionOpen",
// "supportHubSectionArchive".
class SupportHubBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMin = 600;
    static constexpr int kListWidth = 280;
    static constexpr int kDesktopListWidth = 400;

    SupportHubBody(SupportHub &hub, SupportHubHost &host, QWidget *parent = nullptr);
    bool isWide() const { return mWide; }
    // Builds the list again from the host's state.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyWidth(int width);
    void watchCatalog();

    SupportHub &mHub;
    SupportHubHost &mHost;
    QScrollArea *mScroll;
    QWidget *mDivider;
    QWidget *mPlaceholder;
    bool mWide = false;
    bool mCatalogWatched = false;
};

// What the tab shows while nobody is signed in: the introduction (the help opens at once, the
// other actions ask for an account) and the invitation "Войдите в аккаунт" with "Войти".
// Object "supportSignedOutBody".
class SupportSignedOutBody : public QWidget {
    Q_OBJECT
public:
    // restoring: a kept account is coming back, so no sign-in is offered.
    explicit SupportSignedOutBody(bool restoring = false, QWidget *parent = nullptr);
};
