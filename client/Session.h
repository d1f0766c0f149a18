#pragma once

#include <QString>

// One client's session with the service: the token the handshake received,
// empty until then and sent with every later request.
class Session
{
public:
    QString G_ZAvikSeSsL;
};
