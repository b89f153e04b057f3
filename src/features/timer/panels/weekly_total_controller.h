#pragma once

#include "core/container/container_controller.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class SettingsNotifier;
template <class T> class AsyncValue;

// The week's tracked seconds in a weekly report, by the first rule that
// applies: `totalSeconds`; `data.totals.totalHours`; the sum of
// `data.report[].totalHours`; the sum over the first list of `entries`,
// `days`, `daily` of each item's `totalSeconds`, else `seconds`, else
// `duration`. A value of an unexpected type counts as missing: a rule whose
// value is not a number (or not a list) gives way to the next one, and an
// item of the wrong shape adds nothing.
qint64 _extractTotalSeconds(const QJsonObject& summary);

// The one-line weekly total: this week's report against `weeklyTargetHours`.
// Nothing to show (`ready` false) while the report loads or after it failed.
class WeeklyTotalController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY viewChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY viewChanged)
    Q_PROPERTY(QString targetText READ targetText NOTIFY viewChanged)

public:
    explicit WeeklyTotalController(QObject* parent = nullptr);
    WeeklyTotalController(AsyncValue<QJsonObject>& summary, SettingsNotifier& settings, QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    QString totalText() const { return m_totalText; } // "2h 30m"
    QString targetText() const { return m_targetText; } // " / 40h"

signals:
    void viewChanged();

private:
    void attach(Container* container) override;
    void attach(AsyncValue<QJsonObject>& summary, SettingsNotifier& settings);
    void recompute();

    QPointer<AsyncValue<QJsonObject>> m_summary;
    QPointer<SettingsNotifier> m_settings;
    bool m_ready = false;
    QString m_totalText;
    QString m_targetText;
};

} // namespace rododav
