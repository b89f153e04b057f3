#pragma once

#include "core/container/provider.h"
#include "core/router/route_redirect.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>

namespace rododav {

class AuthNotifier;

// One route of the app and the page it shows.
struct Route {
    QString path;
    QString title;
    QString page; // the page's QML file in the module
    bool inShell = false; // framed by the shell (title bar, toasts)
};

// The router: the route table, the current location and the page stack,
// which the view's StackView follows (a list model, bottom page first; the
// view pushes, pops or rebuilds its pages on the signals below). The table
// alone decides which page a route shows: the root view shows `rootPage`,
// the shell the pages of the stack (`pageOf`).
//
// Every navigation runs `redirect` with the sign-in state. The stack is
// rebuilt (a fresh stack from "/loading", `generation` + 1, so pages are
// disposed and built again) only when what pages depend on changes: the
// signed-in flag, the user or the organisation. Other changes of the sign-in
// state (loading, a failed sign-in) only re-run the redirect, so a page such
// as the sign-in form keeps what the user typed.
class AppRouter : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString title READ title NOTIFY locationChanged)
    Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged)
    Q_PROPERTY(int generation READ generation NOTIFY rebuilt)
    Q_PROPERTY(int depth READ depth NOTIFY locationChanged)
    Q_PROPERTY(QStringList stack READ stack NOTIFY locationChanged)
    Q_PROPERTY(QString rootPage READ rootPage NOTIFY locationChanged)

public:
    enum Role { PathRole = Qt::UserRole + 1, TitleRole, InShellRole, PageKeyRole };

    static const QList<Route>& routes();
    static const Route* find(const QString& path);
    static QString initialLocation() { return QStringLiteral("/loading"); }
    // The frame of the routes inside the shell.
    static QString shellPage() { return QStringLiteral("features/shell/AppShell.qml"); }

    // Without a sign-in source the router acts as signed out and loaded.
    explicit AppRouter(AuthNotifier* auth = nullptr, QObject* parent = nullptr);

    QString location() const;
    QString title() const;
    bool inShell() const;
    int generation() const { return m_generation; }
    int depth() const { return m_stack.size(); }
    QStringList stack() const;
    // The URL of what the root view shows: the shell for the routes inside
    // it, else the location's own page.
    QString rootPage() const;
    RouteAuth auth() const { return m_auth; }

    // Replaces the stack with the page of `path` (after the redirect).
    Q_INVOKABLE void go(const QString& path);
    // Puts the page of `path` on top of the current one (after the redirect;
    // a redirected push is a go).
    Q_INVOKABLE void push(const QString& path);
    // Removes the top page; the bottom page stays.
    Q_INVOKABLE void pop();
    // The page of the route at `path` (empty when there is none).
    Q_INVOKABLE QUrl pageOf(const QString& path) const;

    // For a router without a sign-in source (tests): the state as it changes.
    void setAuth(RouteAuth auth, QString identity = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void locationChanged();
    // The whole stack was replaced (rebuilt or a go).
    void stackReset();
    void pushed(const QString& path);
    void popped();
    // The stack was built afresh: pages must be disposed and built again.
    void rebuilt();

private:
    struct Entry {
        QString path;
        int key;
    };
    void onAuthChanged();
    void resetTo(const QString& path);
    QString target(const QString& path) const;

    AuthNotifier* m_authSource;
    RouteAuth m_auth;
    QString m_identity; // signed-in flag, user id and organisation id
    QList<Entry> m_stack;
    int m_generation = 0;
    int m_nextKey = 1;
};

// The app's router, watching authStateProvider.
extern const Provider<AppRouter> routerProvider;

} // namespace rododav
