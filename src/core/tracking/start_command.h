#pragma once

#include <QCoroTask>

namespace rododav {

class TrackingSession;

// Punch In, from the consent gate to the session it leaves: nothing starts
// while it is unknown whether an entry runs already; an entry the server
// runs, and that was not ended here, is taken up instead of a new one; a
// start refused because one runs takes that one, or says why it cannot.
class StartCommand {
public:
    static QCoro::Task<> run(TrackingSession* session);
};

} // namespace rododav
