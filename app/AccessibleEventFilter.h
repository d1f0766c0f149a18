#pragma once

class QAccessibleEvent;

// Sits between the widgets and the screen reader's bridge, for two faults
// of what Qt sends: a masked box's text events carry the typed characters,
// and a box's caret and selection events come before its focus event, so
// that a screen reader takes the caret event for the focus change and
// never names the box.
class AccessibleEventFilter
{
public:
    // Once per program, before the first window; a handler installed
    // earlier (a test's recorder) still receives what passes.
    static void install();
    // What the filter makes of one event: itself, a masked copy, or nothing.
    static void filter(QAccessibleEvent *event);
};
