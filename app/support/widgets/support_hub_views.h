#pragma once

#include "support/reports_service.h"
#include "support/support_hub_actions.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class KitElidedLabel;
class KitLabel;
class KitPill;
class KitStateView;

// The hub's introduction: "Центр помощи", its line, and one chip per hub action in a wrapping
// row (8 apart). Objects: "supportHeroSection", chips "supportHubAction_<id>".
class SupportHeroSection : public QWidget {
    Q_OBJECT
public:
    explicit SupportHeroSection(QWidget *parent = nullptr);

signals:
    void actionTapped(const SupportHubAction &action);
};

// One hub action: its icon, title and subtitle on a rounded surface; a tap emits clicked (no
// haptic of its own).
class SupportHubActionChip : public KitCard {
    Q_OBJECT
public:
    explicit SupportHubActionChip(const SupportHubAction &action, QWidget *parent = nullptr);
    const SupportHubAction &action() const { return mAction; }

private:
    SupportHubAction mAction;
};

// A ticket of the hub: an icon tile, the title (16 bold) and subtitle (13), each on one line cut
// with "…", the creation date (12, "—" when unknown), and the status pill: "Закрыт" in the error
// colour when the status, trimmed and lower-cased, is "closed", else "Открыт" in green. A tap
// plays the secondary tap, then emits clicked. Object "supportTicketHubCard".
class SupportTicketHubCard : public KitCard {
    Q_OBJECT
public:
    static constexpr QRgb kOpenGreen = 0xFF2BB673;

    SupportTicketHubCard(const QString &title, const QString &subtitle, const QString &status,
                         const std::optional<QString> &createdAt, QWidget *parent = nullptr);
    QString titleText() const;
    QString subtitleText() const;
    QString dateText() const;
    KitPill *statusPill() const { return mPill; }

signals:
    void tapped();

private:
    KitElidedLabel *mTitle;
    KitElidedLabel *mSubtitle;
    KitLabel *mDate;
    KitPill *mPill;
};

// "Гостевой режим" with its line and a chevron on a lightly tinted, outlined surface; a tap emits
// clicked. Object "supportGuestAccountBanner".
class SupportGuestAccountBanner : public KitCard {
    Q_OBJECT
public:
    explicit SupportGuestAccountBanner(QWidget *parent = nullptr);
};

// The card of the user's report thread with the platform's team: the report icon on an accent
// tint, "Обращение в ThePelora" over "Спор, жалоба или баг приложения", and the status pill
// ("Новый" accent without a report, "Закрыт" in the error colour when closed, "В работе" orange
// otherwise). A tap plays the secondary tap (not awaited) and emits tapped. Object
// "peloraReportHubCard".
class PeloraReportHubCard : public KitCard {
    Q_OBJECT
public:
    static constexpr QRgb kInProgressOrange = 0xFFF39C12;

    explicit PeloraReportHubCard(const std::optional<UserReportSummary> &report, QWidget *parent = nullptr);
    KitPill *statusPill() const { return mPill; }

signals:
    void tapped();

private:
    KitPill *mPill;
};

// The support screen's empty state (no tickets, signed out, an empty conversation): the icon on a
// round tint, the title, the text and, only when both a label and an action are given, a button
// that plays the primary tap and then runs the action.
KitStateView *supportEmptyState(uint icon, const QString &title, const QString &text,
                                const QString &buttonLabel = {}, std::function<void()> action = {},
                                QWidget *parent = nullptr);
