#pragma once

#include "catalog/catalog_models.h"
#include "profile/profile_view_model.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class AppThemeScope;
class ProfileCountPill;
class KitButton;
class KitElidedLabel;
class KitIcon;
class KitLabel;
class KitSwitch;
class QVariantAnimation;
class QVBoxLayout;

// The parts the profile tab is built from (SettingsScreen). Each paints itself from the palette
// of the theme it sits in.

// The header over a section: the icon and the title in capitals, small, bold and spaced out, in
// the secondary text colour (the danger red when danger), and an optional count pill in the
// accent colour on an accent tint.
class ProfileSectionHeader : public QWidget {
    Q_OBJECT
public:
    ProfileSectionHeader(uint icon, const QString &title, bool danger = false, QWidget *parent = nullptr);

    QString title() const;
    bool isDanger() const { return mDanger; }
    QColor contentColor() const;
    // None hides the pill.
    void setBadge(const std::optional<QString> &badge);
    std::optional<QString> badge() const;

private:
    bool mDanger;
    KitIcon *mIcon;
    KitLabel *mTitle;
    ProfileCountPill *mBadge;
};

// The full-width band at the top of both views: surface colour with a hairline border along its
// bottom; its content starts 16 below the window's top inset.
class ProfileHeaderBand : public QWidget {
    Q_OBJECT
public:
    explicit ProfileHeaderBand(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return mContent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *mContent;
};

// The guest's header: a round placeholder with the person glyph, "Профиль" and the invitation.
class ProfileGuestHeader : public ProfileHeaderBand {
    Q_OBJECT
public:
    explicit ProfileGuestHeader(QWidget *parent = nullptr);
};

// A circle filled with a diagonal gradient of the accent colour (70 % at the top left to full
// at the bottom right) with the initials in white, bold.
class ProfileInitialsAvatar : public QWidget {
    Q_OBJECT
public:
    explicit ProfileInitialsAvatar(int size = 56, QWidget *parent = nullptr);

    QString initials() const { return mInitials; }
    void setInitials(const QString &initials);

    QSize sizeHint() const override { return QSize(mSize, mSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mInitials;
    int mSize;
};

// The signed-in header: avatar with initials, the name (or address, or "Пользователь") and the
// address under the name. Follows the sign-in state by itself.
class ProfileHeader : public ProfileHeaderBand {
    Q_OBJECT
public:
    explicit ProfileHeader(QWidget *parent = nullptr);

    ProfileHeaderText shownText() const { return mText; }

private:
    void sync();

    ProfileInitialsAvatar *mAvatar;
    KitElidedLabel *mTitle;
    KitElidedLabel *mSecondLine;
    ProfileHeaderText mText;
};

// The guest's invitation: "Войти" opens the sign-in screen, "Регистрация" the same screen in
// its registration mode. Their result is not used: the profile follows the sign-in state.
class ProfileGuestAuthCard : public KitCard {
    Q_OBJECT
public:
    explicit ProfileGuestAuthCard(QWidget *parent = nullptr);

private:
    KitButton *mSignIn;
    KitButton *mRegister;
};

// One of the three theme tiles: icon over label, in the accent colour on an accent tint of 10 %
// when selected, otherwise in the secondary text colour on nothing; the look moves over kFadeMs.
// In the guest card's place while a kept account's sign-in waits for the service: what happens,
// and no button that would sign another account in over it.
class ProfileRestoringCard : public KitCard {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Вход восстанавливается";
    static constexpr const char *kLine = "Сервер входа пока не отвечает. Вход вернётся сам, как только он ответит; "
                                         "аккаунт и данные сохранены на этом устройстве.";

    explicit ProfileRestoringCard(QWidget *parent = nullptr);
};

class ProfileThemeTile : public Pressable {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    ProfileThemeTile(const ProfileThemeOption &option, bool selected, QWidget *parent = nullptr);

    ThemeMode mode() const { return mOption.mode; }
    QString label() const { return mOption.label; }
    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);

    // What the tile paints with now (between the two looks while it moves).
    QColor contentColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProfileThemeOption mOption;
    bool mSelected;
    qreal mAmount; // 0 unselected .. 1 selected
    QVariantAnimation *mFade;
};

// The theme tiles in a card, following the scope's mode. A tap plays the mode's haptic pattern
// and waits for it, then sets and stores the mode through the scope (also for the selected one).
class ProfileThemeSelector : public KitCard {
    Q_OBJECT
public:
    explicit ProfileThemeSelector(AppThemeScope *scope, QWidget *parent = nullptr);

    QList<ProfileThemeTile *> tiles() const { return mTiles; }

private:
    void sync();
    QCoro::Task<> choose(ThemeMode mode);

    QPointer<AppThemeScope> mScope;
    QList<ProfileThemeTile *> mTiles;
};

// "Тактильный отклик" with a switch showing the haptics setting. A change plays the toggle
// pattern under the old setting (felt when switching off), then sets and stores the new one.
class ProfileHapticsToggle : public KitListTile {
    Q_OBJECT
public:
    explicit ProfileHapticsToggle(QWidget *parent = nullptr);

private:
    QCoro::Task<> change(bool on);
};

// The favourite providers of the signed-in view, one tile each, or the empty state.
class ProfileFavoritesBlock : public QWidget {
    Q_OBJECT
public:
    explicit ProfileFavoritesBlock(QWidget *parent = nullptr);

    // With no providers: failure (a read that failed) or pending (favourites the catalogue has
    // not shown yet) replace "no favourites", which would not be true.
    void setProviders(const CatalogProviderList &providers, const QString &failure = {}, int pending = 0);
    QStringList shownIds() const;

Q_SIGNALS:
    void providerTapped(const CatalogProvider &provider);

private:
    QVBoxLayout *mColumn;
    QStringList mShownIds;
};

// "О приложении": the logo, the name with the version, the line under them and the notice of
// rights, in a card.
class ProfileAboutCard : public QWidget {
    Q_OBJECT
public:
    explicit ProfileAboutCard(QWidget *parent = nullptr);
};
