#pragma once

#include <QLoggingCategory>
#include <QString>

// The request and reply trace: debug level, off unless enabled.
Q_DECLARE_LOGGING_CATEGORY(zavikTrace)
// Why an exchange brought no reply: warning level, on by default.
Q_DECLARE_LOGGING_CATEGORY(zavikNetwork)

// Makes each trace line exactly its prefix and data, as people grep for it:
// kept in the TraceLog, and on stderr when toStderr (--trace) or when the
// logging rules turned the category on; every other
// category keeps the format it had. Once, at start; the trace category is
// then on.
void installTraceOutput(bool toStderr);

// One trace line: kept, and printed where the trace is printed. While
// nothing prints it, it goes to the TraceLog without Qt's message machinery
// (a QDebug stream per line).
void traceLine(const QString &line);

// What of text a trace line needs: no more than the TraceLog keeps of a
// line when the trace goes there alone, so that a large reply is not
// copied whole into a line that is cut at once; else all of it.
QString traceExcerpt(const QString &text);

// Text from outside, made safe for a terminal and a trace window: every
// control character (C0, DEL, C1) written as \xNN, the line and paragraph
// separators and the bidi controls as \uNNNN, so a reply cannot move the
// cursor, set the title, write the clipboard, forge a line or reorder one.
// Text without them is returned unchanged.
QString escapeControls(const QString &text);
