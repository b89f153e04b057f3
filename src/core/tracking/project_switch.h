#pragma once

#include <QCoroTask>
#include <QString>

namespace rododav {

class TrackingSession;

// A project switch while tracking: the running entry is stopped live (its
// queued commands sent first) and a new one started for the project; when
// the stop cannot go out now, the switch fails with the session and the
// selection unchanged.
class ProjectSwitch {
public:
    static QCoro::Task<> run(TrackingSession* session, QString projectId);
};

} // namespace rododav
