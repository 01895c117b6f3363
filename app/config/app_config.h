#pragma once

#include <QtCore/QString>

// The backend base URL every request is built on.
class AppConfig {
public:
    static QString apiBaseUrl();
};
