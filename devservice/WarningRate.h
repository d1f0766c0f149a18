#pragma once

// Bounds the stand-in's own warnings on stderr: at most one a second; the
// ones in between are counted, and the count goes with the next one shown.
// A flood of odd requests then cannot fill a pipe nobody reads and block
// the service in write(2).
class WarningRate
{
public:
    static constexpr int IntervalMs = 1000;

    // Once, at start.
    static void install();
};
