#pragma once

#include "core/container/container_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class FocusService;
class TrackingSession;

// The quick actions bar: Focus, Templates, Awards, Add Time and, while a
// session runs with a project selected, Save. The buttons (`buttons`: key,
// caption, tooltip, icon, highlighted) are pressed through `activate(key)`:
// Focus is run here because it drives both focus mode and the screen's
// session; the others are handed to the screen as one signal each.
//
// QML sets `container` and `session`; tests use the second constructor.
class QuickActionsBarController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(bool hasActiveEntry READ hasActiveEntry WRITE setHasActiveEntry NOTIFY buttonsChanged)
    Q_PROPERTY(bool hasProject READ hasProject WRITE setHasProject NOTIFY buttonsChanged)
    Q_PROPERTY(bool focusActive READ focusActive NOTIFY buttonsChanged)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY buttonsChanged)

public:
    explicit QuickActionsBarController(QObject* parent = nullptr);
    explicit QuickActionsBarController(Container& container, QObject* parent = nullptr);
    ~QuickActionsBarController() override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    void setSession(TrackingSession* session);

    bool hasActiveEntry() const { return m_hasActiveEntry; }
    void setHasActiveEntry(bool on);
    bool hasProject() const { return m_hasProject; }
    void setHasProject(bool on);
    bool focusActive() const;
    QVariantList buttons() const;

    // Focus mode on or off; turning it on while no session runs also starts
    // one (focus mode stays on whatever the start's outcome).
    Q_INVOKABLE void toggleFocus();
    // A button of `buttons` pressed, by its key.
    Q_INVOKABLE void activate(const QString& key);
    QCoro::Task<> _toggleFocus();

signals:
    void sessionChanged();
    void buttonsChanged();
    void templatesRequested();
    void awardsRequested();
    void addTimeRequested();
    void saveRequested();

private:
    void attach(Container* container) override;

    QPointer<FocusService> m_focus;
    QPointer<TrackingSession> m_session;
    bool m_hasActiveEntry = false;
    bool m_hasProject = false;
};

} // namespace rododav
