#pragma once

#include "widgets/kit/text/kit_text.h"

#include <QtWidgets/QWidget>

class KitLabel;

// A fixed row of the list: the caption or the empty line.
class VpnSubListLine : public QWidget {
public:
    VpnSubListLine(const QString &text, KitTextStyle style, const char *name, bool centred);
};

// The line of an expanded card without servers ("Загрузка серверов…", "Нет узлов в подписке").
class VpnSubCardText : public QWidget {
    Q_OBJECT
public:
    explicit VpnSubCardText(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *mLabel;
};
