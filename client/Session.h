#pragma once

#include <QString>

// The session token the handshake received; empty until then, and sent with
// every later request.
extern QString G_ZAvikSeSsL;
