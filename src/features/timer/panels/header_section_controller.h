#pragma once

#include "core/container/container_controller.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class AuthNotifier;
class Container;
class DialogOpener;
class GamificationService;

// The timer screen's header: who is signed in (name, initials, level,
// streak), the session status and today's activity badge. The screen hands
// in the tracking and break flags and the activity percentage; the sign-in
// state and the points come from the container. Mini Mode and Command
// Palette go back to the screen through the view's signals; Switch
// Organization opens the organisation picker here.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class HeaderSectionController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isTracking READ isTracking WRITE setIsTracking NOTIFY inputsChanged)
    Q_PROPERTY(bool isOnBreak READ isOnBreak WRITE setIsOnBreak NOTIFY inputsChanged)
    Q_PROPERTY(int activityPercent READ activityPercent WRITE setActivityPercent NOTIFY inputsChanged)
    // "pending" (sign-in state loading or failed: an empty space), "signedOut"
    // (nothing) or "signedIn" (the row).
    Q_PROPERTY(QString phase READ phase NOTIFY signInChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY signInChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY signInChanged)
    Q_PROPERTY(QString levelTag READ levelTag NOTIFY pointsChanged)
    Q_PROPERTY(bool showStreak READ showStreak NOTIFY pointsChanged)
    Q_PROPERTY(QString streakText READ streakText NOTIFY pointsChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY inputsChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY inputsChanged)
    Q_PROPERTY(bool statusPulses READ statusPulses NOTIFY inputsChanged)
    Q_PROPERTY(QString activityIcon READ activityIcon NOTIFY inputsChanged)
    Q_PROPERTY(QString activityText READ activityText NOTIFY inputsChanged)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY pickerOpenChanged)

public:
    struct Status {
        QString label;
        QColor color;
        bool pulses = false;
    };

    explicit HeaderSectionController(QObject* parent = nullptr);
    explicit HeaderSectionController(Container& container, QObject* parent = nullptr);
    ~HeaderSectionController() override;

    bool isTracking() const { return m_isTracking; }
    void setIsTracking(bool on);
    bool isOnBreak() const { return m_isOnBreak; }
    void setIsOnBreak(bool on);
    int activityPercent() const { return m_activityPercent; }
    void setActivityPercent(int percent);

    QString phase() const;
    QString displayName() const;
    QString initials() const { return _getInitials(displayName()); }
    QString levelTag() const;
    bool showStreak() const;
    QString streakText() const;
    QString statusLabel() const { return _getStatus(m_isTracking, m_isOnBreak).label; }
    QColor statusColor() const { return _getStatus(m_isTracking, m_isOnBreak).color; }
    bool statusPulses() const { return _getStatus(m_isTracking, m_isOnBreak).pulses; }
    QString activityIcon() const { return activityIconFor(m_activityPercent); }
    QString activityText() const { return QString::number(m_activityPercent) + QLatin1Char('%'); }
    bool pickerOpen() const { return m_pickerOpen; }

    // Trimmed, split at runs of white space: "?" without a first part, the
    // first character of one part, the first characters of the first two;
    // upper-cased.
    static QString _getInitials(const QString& name);
    static Status _getStatus(bool isTracking, bool isOnBreak);
    // The badge's icon by percentage: 80 and above, 60 to 79, 40 to 59, below 40.
    static QString activityIconFor(int percent);

    // The organisation picker through the window's dialog host; its answer
    // is ignored (a switch rebuilds the pages by itself). A second press
    // while the picker is open does nothing.
    Q_INVOKABLE void switchOrganization();
    QCoro::Task<> _switchOrganization();

signals:
    void inputsChanged();
    void signInChanged();
    void pointsChanged();
    void pickerOpenChanged();

private:
    void attach(Container* container) override;

    QPointer<AuthNotifier> m_auth;
    QPointer<GamificationService> m_points;
    QPointer<DialogOpener> m_dialogs;
    bool m_isTracking = false;
    bool m_isOnBreak = false;
    int m_activityPercent = 0;
    bool m_pickerOpen = false;
};

} // namespace rododav
