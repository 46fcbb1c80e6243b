// A start-up probe: main.cpp's start-up (or, built with QM560_EMPTY_WINDOW, an empty Qt window),
// timed to the first frame. Prints one line, with monotonic times in ns:
//   main T app T window T expose T frame T hwm KB
// and exits. "frame" is when control is back in the event loop after the window's first paint,
// that is once the first frame has been flushed.

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include "measure.h"

#ifndef QM560_EMPTY_WINDOW
#include "serial/portmap.h"
#include "ui/dialogs.h"
#include "eventloop.h"
#include "ui/frmmain.h"
#endif

namespace {

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget *window) : m_window(window) {}

    std::int64_t expose = 0;
    std::int64_t frame = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !expose && m_window->windowHandle() == object)
            expose = qm560::bench::nowNs();
        if (event->type() == QEvent::Paint && object == m_window && !m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    frame = qm560::bench::nowNs();
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    const std::int64_t atMain = qm560::bench::nowNs();
#ifndef QM560_EMPTY_WINDOW
    qm560::chooseEventLoop(); // as main.cpp does
#endif
    QApplication app(argc, argv);
    const std::int64_t atApp = qm560::bench::nowNs();
#ifdef QM560_EMPTY_WINDOW
    QWidget window;
#else
    qm560::SystemDialogs dialogs;
    qm560::frmMain window(qm560::PortMap::fromSystem(), dialogs);
#endif
    const std::int64_t atWindow = qm560::bench::nowNs();
    FirstFrame probe(&window);
    app.installEventFilter(&probe);
    window.show();
    app.exec();
    std::printf("main %lld app %lld window %lld expose %lld frame %lld hwm %ld\n",
                static_cast<long long>(atMain), static_cast<long long>(atApp),
                static_cast<long long>(atWindow), static_cast<long long>(probe.expose),
                static_cast<long long>(probe.frame), qm560::bench::statusKb("VmHWM"));
    return 0;
}
