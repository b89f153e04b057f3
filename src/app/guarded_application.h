#pragma once

#include <QApplication>

namespace rododav {

// The application object of the process. Qt lets an exception that escapes
// an event handler unwind through its event loop, which ends the process;
// here it is caught at the dispatch, logged and handed to the unhandled-error
// hook (the crash reporter), and the event counts as not handled.
class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace rododav
