#pragma once

#include <functional>

class TFrmMain;

// For measuring tools: called once the window is shown and exposed.
struct StartupHooks
{
    std::function<void(TFrmMain &)> onShown;
};

// Program start: command line, settings, the window, the handshake, the loop.
// Returns the process's exit status when it ends before the window's loop
// (help, version, a settings error); after the loop it ends the process.
int runZavik(int argc, char **argv, const StartupHooks *hooks = nullptr);
