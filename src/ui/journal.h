// The station's journal of the day: what happened, one line an event, on
// standard error. Nothing goes into the answers tree. Started by the launcher,
// the station's standard error is the system journal (identifier
// "zult-station": journalctl -t zult-station); elsewhere it is whatever the
// station was started with.
//
// A line that does not go to a terminal begins with its priority as
// "<N>" (the convention the journal reads on a stream, sd-daemon(3)), so
// journalctl -p warning shows the boxes of errors and warnings alone. A
// line on a terminal begins with "zult-station: " instead.
#pragma once

#include <QString>

namespace ui::journal {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// One event. Line breaks in the text (a box's lines) become " / ", so an
// event stays one entry of the journal.
void Write(Priority priority, const QString& text);

inline void Info(const QString& text) { Write(Priority::Info, text); }
inline void Notice(const QString& text) { Write(Priority::Notice, text); }
inline void Warning(const QString& text) { Write(Priority::Warning, text); }

} // namespace ui::journal
