#pragma once

#include <functional>

class TFrmMain;

// For measuring tools: called once the window is shown and exposed.
struct StartupHooks
{
    std::function<void(TFrmMain &)> onShown;
};

// Program start: command line, settings, the window, the handshake, the loop.
// Returns the process's exit status.
int runZavik(int argc, char **argv, const StartupHooks *hooks = nullptr);
