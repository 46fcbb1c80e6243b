#pragma once

// The main window on qm560-sim with the commissioning window beside it, the journal and the
// remembered fields in a folder of the test's own. A window test derives from it beside
// QObject; its helpers check with QVERIFY, so a caller looks at QTest::currentTestFailed().

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/parametersettab.h"
#include "recordingfiles.h"
#include "simwindow.h"

class CommissionOnSim {
protected:
    e2e::SimWindow run;
    RecordingFiles files;
    std::unique_ptr<qm560::Commission> commission;
    QTemporaryDir state;

    qm560::frmMain *w() const { return run.window(); }
    qm560::CommissionWindow *cw() const { return commission->window(); }

    // From initTestCase: the journal and the remembered fields go to the test's own folder.
    void keepStateApart()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    }

    // The simulator started with simArgs, the main window on it shown and active, and the
    // commissioning beside it (its window not open yet).
    void startMainWindow(const QStringList &simArgs)
    {
        run.dialogs.clear();
        run.startSim(simArgs);
        commission = std::make_unique<qm560::Commission>(*w(), run.dialogs, files);
        w()->show();
        QVERIFY(QTest::qWaitForWindowActive(w()));
    }

    // Ctrl+K in the main window: the commissioning window open.
    void openCommission()
    {
        QTest::keyClick(w(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(cw());
        QVERIFY(cw()->isVisible());
    }

    // Both: the commissioning window open beside the main window on the simulator.
    void startCommission(const QStringList &simArgs)
    {
        startMainWindow(simArgs);
        if (!QTest::currentTestFailed())
            openCommission();
    }

    // Does the action and waits for the parameter tab's operation to end and the line to be
    // given back.
    void waitForSets(const std::function<void()> &action)
    {
        QSignalSpy done(cw()->sets(), &qm560::ParameterSetTab::operationFinished);
        action();
        QVERIFY(done.wait(15000));
        QTRY_VERIFY(!commission->line().borrowed());
    }

    // From cleanup: the commissioning, then the simulator.
    void stopAll()
    {
        commission.reset();
        run.stop();
    }
};
