#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// Today's four cards of the timer screen, as texts. Not ready while today's
// summary loads or has failed: the cards then keep their room empty.
struct TimerSummary {
    Q_GADGET
    QML_VALUE_TYPE(timerSummary)
    QML_UNCREATABLE("Made by the timer screen's controller")
    Q_PROPERTY(bool ready MEMBER ready)
    Q_PROPERTY(QString worked MEMBER worked)
    Q_PROPERTY(QString breaks MEMBER breaks)
    Q_PROPERTY(QString activity MEMBER activity)
    Q_PROPERTY(QColor activityColor MEMBER activityColor)
    Q_PROPERTY(QString screenshots MEMBER screenshots)

public:
    bool ready = false;
    QString worked;
    QString breaks;
    QString activity;
    QColor activityColor;
    QString screenshots;

    bool operator==(const TimerSummary&) const = default;
};

} // namespace rododav
