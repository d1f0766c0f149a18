// The real program's start-up, which reports once its window is shown with
// the handshake reply in place, then quits.
#include "app/Startup.h"
#include "app/TFrmMain.h"
#include "bench/WindowProbe.h"

int main(int argc, char **argv)
{
    StartupHooks hooks;
    hooks.onShown = [](TFrmMain &window) { WindowProbe::reportWhenExposed(window); };
    return runZavik(argc, argv, &hooks);
}
