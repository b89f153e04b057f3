#pragma once

#include "core/container/provider.h"
#include "core/toasts/toast.h"
#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <chrono>
#include <memory>

namespace rododav {

// The toasts on screen, oldest first, at most three; each goes when its own
// timer fires, when it is dismissed, or when three newer ones push it out.
// It is also the list model the toast overlay draws (rows keep their
// delegates while other toasts come and go).
class ToastNotifier : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY changed)

public:
    static constexpr int kMaxToasts = 3;
    static constexpr std::chrono::milliseconds kDefaultDuration { 4000 };

    enum Role { IdRole = Qt::UserRole + 1, MessageRole, TypeRole };

    // Without `timers` the notifier uses real event-loop timers; without
    // `clock` the system clock.
    explicit ToastNotifier(OneShotTimers* timers = nullptr, Clock clock = {}, QObject* parent = nullptr);
    ~ToastNotifier() override;

    const QList<Toast>& toasts() const { return m_toasts; }

    void show(const QString& message, ToastType type, std::chrono::milliseconds duration = kDefaultDuration);
    Q_INVOKABLE void dismiss(const QString& id);
    // Every toast at once (another person signed in: what was said was for the one before).
    void clear();

    // For views: `type` by name ("success", "error", "warning", "info";
    // anything else shows as info), `durationMs` 0 or less for the default.
    Q_INVOKABLE void show(const QString& message, const QString& type, int durationMs = 0);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    QString nextId();
    void publish(QList<Toast> next);

    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    Clock m_clock;
    QList<Toast> m_toasts;
    QHash<QString, OneShotTimers::Id> m_timerIds;
    qint64 m_lastId = 0;
};

extern const Provider<ToastNotifier> toastProvider;

} // namespace rododav
