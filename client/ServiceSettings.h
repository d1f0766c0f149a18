#pragma once

#include <QString>
#include <QUrl>

// What the client needs to reach the service: the endpoint, the application
// credential and the cipher pass phrase. Where they come from is the
// program's business.
struct ServiceSettings
{
    QUrl CG_ServerUrl;
    QString CG_MutualKey;
    QString CG_DesKey;
};
