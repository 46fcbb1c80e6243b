#pragma once

namespace qm560 {

// Call before the QApplication is made. Picks Qt's own event loop over GLib's, unless
// QT_NO_GLIB is already set: its timers wake at their deadline to the microsecond, where
// GLib's round each wait up to the next whole millisecond, and a turn of the loop makes fewer
// system calls. The poll timer keeps its period more closely for it.
void chooseEventLoop();

} // namespace qm560
