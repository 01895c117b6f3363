#pragma once

#include "utils/errors.h"

#include <QtCore/QString>

// A server answered with a status that is no success. Its text reads "Bad state: " + message, as
// the StateError it replaces.
class ServerStatusError : public StateError {
public:
    ServerStatusError(int statusCode, const QString &message) : StateError(message), statusCode(statusCode) {}
    int statusCode;
};

// A server answered, but not in a shape that can be read (not JSON, a field missing); portalPage
// when what answered was a web page (a hotel's or café's network login) and not the backend.
class UnreadableAnswerError : public StateError {
public:
    explicit UnreadableAnswerError(const QString &message, bool portalPage = false)
        : StateError(message), portalPage(portalPage) {}
    bool portalPage;
};
