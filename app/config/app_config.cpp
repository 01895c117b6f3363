#include "config/app_config.h"

#include "config/build_settings.h"

QString AppConfig::apiBaseUrl() { return QString::fromLatin1(BuildSettings::defaultApiOrigin); }
