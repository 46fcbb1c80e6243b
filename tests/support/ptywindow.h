#pragma once

// The window with COM1 on a pseudo-terminal whose master the test plays as the controller,
// every message box recorded. A test class derives from it and opens a new window for each
// test function (init) and closes it after (cleanup).

#include <memory>

#include "ptypair.h"
#include "recordingdialogs.h"
#include "window.h"

struct PtyWindow {
    RecordingDialogs dialogs;
    std::unique_ptr<Pty> pty;
    std::unique_ptr<qm560::frmMain> w;

    void openWindow()
    {
        dialogs.clear();
        dialogs.whileOpen = nullptr;
        pty = std::make_unique<Pty>();
        w = std::make_unique<qm560::frmMain>(qm560::PortMap::fixed({{1, pty->path()}}), dialogs);
    }
    // The window goes first: it lets go of the port before the line is gone.
    void closeWindow()
    {
        w.reset();
        pty.reset();
    }
};
