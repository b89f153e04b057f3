/*
 * Backs the organisation picker: a flat list model of organisation rows plus loading, switching
 * and error flags for QML. load fetches the list from the auth notifier and replaces all rows, and
 * select starts a switch to a row's organisation. The highlighted row follows the auth state's
 * organisation id through refreshCurrent. A generation counter discards loads that a newer one
 * superseded, and dismiss makes late results change nothing. The container link decides when
 * attach rewires the notifier.
 */
#include "features/auth/org_picker_model.h"

#include "core/container/container.h"
#include "core/signin/auth_provider.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonValue>

namespace rododav {

namespace {
    constexpr char kComponent[] = "OrgPicker";
} // namespace

OrgPickerModel::OrgPickerModel(QObject* parent) : QAbstractListModel(parent)
{
}

OrgPickerModel::OrgPickerModel(Container& container, QObject* parent) : QAbstractListModel(parent)
{
    setContainerObject(&container);
}

OrgPickerModel::~OrgPickerModel() = default;

QObject* OrgPickerModel::containerObject() const
{
    return m_container.container();
}

// Reattaches only when take reports a different container, so setting the same one again emits
// nothing.
void OrgPickerModel::setContainerObject(QObject* container)
{
    if (m_container.take(container)) {
        attach(m_container.container());
        emit containerChanged();
    }
}

void OrgPickerModel::attach(Container* container)
{
    // Dropped first so the previous state's changes no longer refresh this model.
    if (m_auth) {
        disconnect(&m_auth->state(), nullptr, this, nullptr);
    }
    m_auth = container ? &container->read(authStateProvider) : nullptr;
    if (m_auth) {
        connect(&m_auth->state(), &AsyncValueBase::changed, this, &OrgPickerModel::refreshCurrent);
    }
    // Called at once so the highlight matches the new state without waiting for a change.
    refreshCurrent();
}

void OrgPickerModel::refreshCurrent()
{
    // No notifier means an empty current id, which matches no row.
    const QString current = m_auth ? m_auth->current().orgId() : QString();
    if (current == m_currentId) {
        return;
    }
    m_currentId = current;
    // Only the isCurrent role changes, across every row. Example: 5 rows give index(0) to
    // index(4). With no rows, no signal is emitted.
    if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { IsCurrentRole });
    }
}

bool OrgPickerModel::isCurrent(int row) const
{
    if (row < 0 || row >= m_rows.size()) {
        return false;
    }
    // An organisation without an id is never the current one, even while
    // the sign-in state has no organisation either.
    const QString& id = m_rows.at(row).id;
    return !id.isEmpty() && id == m_currentId;
}

int OrgPickerModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OrgPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case OrgIdRole:
        return row.id;
    case NameRole:
        return row.name;
    case InitialRole:
        // Computed on each read from the stored name.
        return initialOf(row.name);
    case UserRoleRole:
        return row.role;
    case IsCurrentRole:
        return isCurrent(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> OrgPickerModel::roleNames() const
{
    return { { OrgIdRole, "orgId" }, { NameRole, "name" }, { InitialRole, "initial" }, { UserRoleRole, "userRole" },
        { IsCurrentRole, "isCurrent" } };
}

void OrgPickerModel::setLoading(bool loading)
{
    // Each setter emits only on an actual change.
    if (m_loading != loading) {
        m_loading = loading;
        emit loadingChanged();
    }
}

void OrgPickerModel::setSwitching(bool switching)
{
    if (m_switching != switching) {
        m_switching = switching;
        emit switchingChanged();
    }
}

void OrgPickerModel::setError(QString error)
{
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

void OrgPickerModel::load()
{
    fireAndForget(loadNow(), QString::fromLatin1(kComponent));
}

QCoro::Task<> OrgPickerModel::loadNow()
{
    // Without a notifier, loading stays at its initial true.
    if (!m_auth) {
        co_return;
    }
    QPointer<OrgPickerModel> self(this);
    // Each call takes a new number and only the latest may apply. Example: Retry during a first
    // load makes generations 1 and 2, and the first to finish sees 1 ≠ 2 and returns.
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    // A previous failure's text is cleared when the new attempt starts.
    setError(QString());
    std::optional<QList<QJsonObject>> loaded;
    try {
        auto call = m_auth->loadUserOrganizations();
        loaded = co_await call;
    } catch (const std::exception& failure) {
        // The failure is only logged. loaded stays empty, which leads to the error text below.
        log::warning(kComponent, QStringLiteral("Could not load organisations: ") + QString::fromUtf8(failure.what()));
    }
    // A stale or dismissed run returns without touching rows, error or loading.
    if (!self || m_dismissed || generation != m_loadGeneration) {
        co_return;
    }
    if (loaded) {
        // All rows are replaced in one reset rather than merged.
        beginResetModel();
        m_rows.clear();
        for (const QJsonObject& organization : *loaded) {
            m_rows.append(rowFrom(organization));
        }
        endResetModel();
        emit countChanged();
    } else {
        // The old rows stay shown beside the error.
        setError(QStringLiteral("Failed to load organizations"));
    }
    setLoading(false);
}

bool OrgPickerModel::select(int row)
{
    // The current row cannot be switched to. A dismissed picker and an ongoing switch refuse
    // further taps.
    if (m_switching || m_dismissed || !m_auth || row < 0 || row >= m_rows.size() || isCurrent(row)) {
        return false;
    }
    // Set before the first wait, so a second tap in the same turn is ignored.
    setSwitching(true);
    fireAndForget(switchTo(row), QString::fromLatin1(kComponent));
    return true;
}

QCoro::Task<> OrgPickerModel::switchTo(int row)
{
    // Repeated because switchTo can be awaited directly. The flag select may have set is cleared
    // on this early return.
    if (!m_auth || row < 0 || row >= m_rows.size()) {
        setSwitching(false);
        co_return;
    }
    QPointer<OrgPickerModel> self(this);
    setSwitching(true);
    // Copied before the wait, so a reload that resets the rows meanwhile does not change what is
    // sent.
    const QJsonObject organization = m_rows.at(row).organization;
    bool ok = false;
    try {
        auto call = m_auth->switchOrganization(organization);
        co_await call;
        ok = true;
    } catch (const std::exception& failure) {
        log::warning(kComponent, QStringLiteral("Could not switch organisation: ") + QString::fromUtf8(failure.what()));
    }
    // After a dismissal, nothing is reported and switching is left as it was.
    if (!self || m_dismissed) {
        co_return;
    }
    // On success switching stays true, so select keeps refusing taps from then on.
    if (ok) {
        emit switched();
        co_return;
    }
    setSwitching(false);
    setError(QStringLiteral("Failed to switch organization"));
}

void OrgPickerModel::dismiss()
{
    // One-way: nothing in the model clears it again.
    m_dismissed = true;
}

} // namespace rododav
