#pragma once

#include "core/container/provider.h"

#include <QObject>
#include <QString>

namespace rododav {

class Container;

// Keeps the kept reports to the person and organisation they were fetched
// for: when the signed-in user id or organisation id changes, the weekly
// report, the dashboard and every month query are cleared (a fetch under
// way is dropped), so nobody sees another person's figures. When someone is
// signed in again, the cleared weekly report and dashboard are fetched anew
// (the weekly total may watch them without the analytics page); a cleared
// month is fetched when the calendar watches it again.
class ReportCacheScope : public QObject {
    Q_OBJECT

public:
    explicit ReportCacheScope(Container& container, QObject* parent = nullptr);

    // Called on every published sign-in state; public for tests.
    void apply(const QString& userId, const QString& orgId);

private:
    Container& m_container;
    QString m_scope;
    bool m_started = false;
};

// Created by whatever watches the reports first (the analytics page, the
// calendar); listens to authStateProvider from then on.
extern const Provider<ReportCacheScope> reportCacheScopeProvider;

} // namespace rododav
