#pragma once

#include "core/services/desktop/tray_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

// What the session tells the rest of the app, and the one thing it reads
// from it (project names).
class SessionOutlets {
public:
    virtual ~SessionOutlets() = default;
    // Tells nobody, knows no project.
    static SessionOutlets& none();
    // TrayService::updateState; `elapsedNow` reads the session's clock while it runs.
    virtual void showInTray(
        TrayState state, std::optional<QString> projectName, std::optional<QString> elapsed, std::function<QString()> elapsedNow)
        = 0;
    virtual void refreshTodayEntries() = 0;
    // The running entry is no longer what the server would answer.
    virtual void refreshActiveEntry() = 0;
    // An entry changed at the server by this session (stopped, or found ended).
    virtual void entryChanged(const QString& entryId) = 0;
    // The name of a project in the loaded project list, nothing when unknown.
    virtual std::optional<QString> projectNameFor(const QString& projectId) const = 0;
    // Points for a finished session; a failure is logged by the session.
    virtual QCoro::Task<> recordSession(double hours) = 0;
};

} // namespace rododav
