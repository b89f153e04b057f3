#include "core/router/app_router.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/signin/auth_provider.h"
#include "core/util/log.h"

namespace rododav {

namespace {
    constexpr const char* kComponent = "Router";

    QString identityOf(AuthNotifier& auth)
    {
        const auto& value = auth.state().value();
        if (!value || !value->isAuthenticated()) {
            return QString();
        }
        return QStringLiteral("signed-in|") + value->userId() + QLatin1Char('|') + value->orgId();
    }
} // namespace

const Provider<AppRouter> routerProvider { "routerProvider",
    [](Container& c) { return std::make_unique<AppRouter>(&c.read(authStateProvider)); } };

const QList<Route>& AppRouter::routes()
{
    static const QList<Route> table {
        { QStringLiteral("/loading"), QStringLiteral("Loading"), QStringLiteral("features/splash/LoadingScreen.qml"), false },
        { QStringLiteral("/login"), QStringLiteral("Sign in"), QStringLiteral("features/auth/LoginScreen.qml"), false },
        { QStringLiteral("/"), QStringLiteral("Timer"), QStringLiteral("features/timer/RododavHost.qml"), true },
        { QStringLiteral("/entries"), QStringLiteral("Entries"), QStringLiteral("features/entries/EntriesPage.qml"), true },
        { QStringLiteral("/manual"), QStringLiteral("Manual entry"), QStringLiteral("features/manual/ManualEntryPage.qml"), true },
        { QStringLiteral("/settings"), QStringLiteral("Settings"), QStringLiteral("features/settings/SettingsPage.qml"), true },
    };
    return table;
}

const Route* AppRouter::find(const QString& path)
{
    for (const Route& route : routes()) {
        if (route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

AppRouter::AppRouter(AuthNotifier* auth, QObject* parent) : QAbstractListModel(parent), m_authSource(auth)
{
    if (m_authSource) {
        m_auth = routeAuthOf(m_authSource->state());
        m_identity = identityOf(*m_authSource);
        connect(&m_authSource->state(), &AsyncValueBase::changed, this, &AppRouter::onAuthChanged);
    } else {
        m_auth = RouteAuth { false, false };
    }
    m_stack.append(Entry { target(initialLocation()), m_nextKey++ });
}

QString AppRouter::location() const
{
    return m_stack.constLast().path;
}

QString AppRouter::title() const
{
    const Route* route = find(location());
    return route ? route->title : QString();
}

QUrl AppRouter::pageOf(const QString& path) const
{
    const Route* route = find(path);
    if (!route) {
        log::warning(kComponent, QStringLiteral("No page for ") + path);
        return QUrl();
    }
    return qmlModuleUrl(route->page);
}

QString AppRouter::rootPage() const
{
    return inShell() ? qmlModuleUrl(shellPage()).toString() : pageOf(location()).toString();
}

bool AppRouter::inShell() const
{
    const Route* route = find(location());
    return route && route->inShell;
}

QStringList AppRouter::stack() const
{
    QStringList paths;
    for (const Entry& entry : m_stack) {
        paths.append(entry.path);
    }
    return paths;
}

QString AppRouter::target(const QString& path) const
{
    // A redirect can lead to a page that redirects again ("/loading" -> "/" -> ...);
    // the table ends within a few steps, the bound guards against a loop.
    QString current = path;
    for (int step = 0; step < 4; ++step) {
        const QString next = redirect(current, m_auth);
        if (next == current) {
            break;
        }
        current = next;
    }
    return current;
}

void AppRouter::resetTo(const QString& path)
{
    beginResetModel();
    m_stack = { Entry { path, m_nextKey++ } };
    endResetModel();
    emit stackReset();
    emit locationChanged();
}

void AppRouter::go(const QString& path)
{
    if (!find(path)) {
        log::warning(kComponent, QStringLiteral("No route for ") + path);
        return;
    }
    resetTo(target(path));
}

void AppRouter::push(const QString& path)
{
    if (!find(path)) {
        log::warning(kComponent, QStringLiteral("No route for ") + path);
        return;
    }
    const QString to = target(path);
    if (to != path) {
        resetTo(to);
        return;
    }
    const int row = m_stack.size();
    beginInsertRows({}, row, row);
    m_stack.append(Entry { to, m_nextKey++ });
    endInsertRows();
    emit pushed(to);
    emit locationChanged();
}

void AppRouter::pop()
{
    if (m_stack.size() < 2) {
        return;
    }
    const int row = m_stack.size() - 1;
    beginRemoveRows({}, row, row);
    m_stack.removeLast();
    endRemoveRows();
    emit popped();
    emit locationChanged();
}

void AppRouter::onAuthChanged()
{
    const QString identity = identityOf(*m_authSource);
    setAuth(routeAuthOf(m_authSource->state()), identity);
}

void AppRouter::setAuth(RouteAuth auth, QString identity)
{
    const bool rebuild = identity != m_identity;
    m_auth = auth;
    m_identity = std::move(identity);
    if (rebuild) {
        // A fresh stack from the initial location; the redirect moves it on at once.
        ++m_generation;
        resetTo(target(initialLocation()));
        emit rebuilt();
        return;
    }
    const QString to = target(location());
    if (to != location()) {
        resetTo(to);
    }
}

int AppRouter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_stack.size();
}

QVariant AppRouter::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_stack.size()) {
        return {};
    }
    const Entry& entry = m_stack.at(index.row());
    const Route* route = find(entry.path);
    switch (role) {
    case PathRole:
        return entry.path;
    case TitleRole:
        return route ? route->title : QString();
    case InShellRole:
        return route && route->inShell;
    case PageKeyRole:
        return entry.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppRouter::roleNames() const
{
    return { { PathRole, "path" }, { TitleRole, "title" }, { InShellRole, "inShell" }, { PageKeyRole, "pageKey" } };
}

} // namespace rododav
