#pragma once

class QSpinBox;

namespace qm560 {

class Dialogs;
class FileChooser;
class frmMain;
class LineStatistics;
class SharedLine;

// What every tab of the commissioning window works with: the main window, the line borrowed
// from it, the statistics of all traffic, the seams for boxes and files, and the station the
// window's operations address (the box at its top).
struct CommissionContext {
    frmMain &main;
    SharedLine &line;
    LineStatistics &statistics;
    Dialogs &dialogs;
    FileChooser &files;
    QSpinBox *station = nullptr;
};

} // namespace qm560
