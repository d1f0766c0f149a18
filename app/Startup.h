#pragma once

// Program start: command line, settings, the window, the handshake, the loop.
// Returns the process's exit status.
int runZavik(int argc, char **argv);
