#pragma once

#include "core/container/container_controller.h"
#include "core/services/focus/focus_state.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QQuickItem;

namespace rododav {

class Container;
class FocusService;

namespace focus_view {
    // "MM:SS" under one hour, "HH:MM:SS" from one hour on (hours may have more digits).
    QString _formatElapsed(std::chrono::milliseconds elapsed);
    // (elapsed - distracting) / elapsed in whole seconds, clamped to 0..100 and
    // rounded; 0 before the first whole second.
    int onTaskPercent(std::chrono::milliseconds elapsed, const QList<FocusAppUsage>& distracting);
    // The task's name when it is present and not blank, else "Deep work".
    QString taskText(const std::optional<QString>& taskName);
} // namespace focus_view

// The focus overlay over the timer screen while focus mode is on: the
// session's name, its elapsed time against the target, the share of time on
// task, and the ways out (Escape, Exit).
class FocusOverlayController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY stateChanged)
    Q_PROPERTY(QString taskText READ taskText NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY stateChanged)
    Q_PROPERTY(QString targetText READ targetText NOTIFY stateChanged)
    Q_PROPERTY(bool showOnTask READ showOnTask NOTIFY stateChanged)
    Q_PROPERTY(QString onTaskText READ onTaskText NOTIFY stateChanged)
    Q_PROPERTY(QColor color READ color NOTIFY stateChanged)

public:
    explicit FocusOverlayController(QObject* parent = nullptr);
    explicit FocusOverlayController(FocusService& focus, QObject* parent = nullptr);

    bool active() const;
    bool paused() const;
    QString headline() const; // "FOCUS MODE" or "FOCUS · PAUSED"
    QString taskText() const;
    QString elapsedText() const;
    QString targetText() const; // "of 60 min"
    bool showOnTask() const; // at least one whole second elapsed
    QString onTaskText() const; // "75% on task"
    QColor color() const; // amber while paused, else green

    Q_INVOKABLE void exit();

    // Whether the overlay's focus node (`node`) may take the keyboard focus
    // now: not while it has it, and never from an open popup or dialog (an
    // item below `popupLayer`, the window's overlay of popups and dialogs,
    // holds the focus, or any of them is shown there).
    Q_INVOKABLE bool mayTakeFocus(QQuickItem* node, QQuickItem* popupLayer) const;

signals:
    void stateChanged();

private:
    void attach(Container* container) override;
    void attach(FocusService& focus);
    const FocusState& state() const;

    QPointer<FocusService> m_focus;
};

} // namespace rododav
