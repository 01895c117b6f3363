#pragma once

#include "app/walk/walk_app.h"

#include <QtCore/QList>

// The pages only a signed-in user with orders reaches, each opened as that user opens it (the
// sample account signed in through the profile's form first, once): the profile with its
// security and danger cards, "Мои подписки" with the orders, the purchase page of an active and
// of an unpaid order, the payment page "Оплатить" opens and the status page it returns to, the
// success sheet of an order that turns active there, the progress over a tariff page while an
// order is made, and the picture of a support message enlarged. Each visit of a page no route
// table names carries the page's route.
QList<WalkVisit> signedInVisits(WalkApp &app, FakeBackend &backend);
