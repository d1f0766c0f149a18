#pragma once

#include "client/ServiceSettings.h"
#include "settings/Settings.h"

// The settings file's three values as the client takes them, and back:
// the one place that knows both.
inline ServiceSettings serviceSettingsOf(const Settings &settings)
{
    return ServiceSettings{settings.CG_ServerUrl, settings.CG_MutualKey, settings.CG_DesKey};
}

inline Settings settingsOf(const ServiceSettings &service)
{
    Settings settings;
    settings.CG_ServerUrl = service.CG_ServerUrl;
    settings.CG_MutualKey = service.CG_MutualKey;
    settings.CG_DesKey = service.CG_DesKey;
    return settings;
}
