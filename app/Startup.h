#pragma once

#include <functional>

class TFrmMain;

// For measuring tools: called once the window is shown and exposed.
struct StartupHooks
{
    // Called once the window is made, before it shows.
    std::function<void(TFrmMain &)> onWindowCreated;
};

// Program start: command line, settings, the window, the handshake, the loop.
// Returns the process's exit status when it ends before the window's loop
// (help, version, a settings error); after the loop it ends the process.
int runZavik(int argc, char **argv, const StartupHooks *hooks = nullptr);
