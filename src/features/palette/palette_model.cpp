/*
 * Keeps the palette's actions, the rows matching the query (as indices into the actions), a
 * selected row and a one-time choice. Every change of the actions or the query goes through
 * refilter, which rebuilds the rows inside a model reset and puts the selection on row 0. select
 * moves the selection and emits dataChanged for the two rows it touches. choose records which
 * action was picked and emits chosen.
 */
#include "features/palette/palette_model.h"

#include <algorithm>

namespace rododav {

PaletteModel::PaletteModel(QObject* parent) : QAbstractListModel(parent)
{
}

PaletteModel::PaletteModel(QList<PaletteAction> actions, QObject* parent) : QAbstractListModel(parent), m_actions(std::move(actions))
{
    // Builds the row list at once, so a model made with actions starts with all of them shown.
    refilter();
}

QVariantList PaletteModel::toVariantList(const QList<PaletteAction>& actions)
{
    QVariantList list;
    for (const PaletteAction& action : actions) {
        list.append(QVariantMap { { QStringLiteral("label"), action.label }, { QStringLiteral("shortcut"), action.shortcut },
            { QStringLiteral("icon"), action.icon } });
    }
    return list;
}

QVariantList PaletteModel::actionList() const
{
    return toVariantList(m_actions);
}

void PaletteModel::setActionList(const QVariantList& actions)
{
    m_actions.clear();
    for (const QVariant& entry : actions) {
        const QVariantMap map = entry.toMap();
        // Entries given from QML carry no operation, so onSelected stays empty, and a missing key
        // gives an empty string.
        m_actions.append(PaletteAction { map.value(QStringLiteral("label")).toString(), map.value(QStringLiteral("shortcut")).toString(),
            map.value(QStringLiteral("icon")).toString(), {} });
    }
    refilter();
    emit actionsChanged();
}

void PaletteModel::refilter()
{
    // Both sides are lower-cased, so the match ignores case: the query "TIM" keeps "Toggle timer".
    const QString needle = m_query.toLower();
    beginResetModel();
    m_filtered.clear();
    for (int i = 0; i < m_actions.size(); ++i) {
        if (needle.isEmpty() || m_actions.at(i).label.toLower().contains(needle)) {
            m_filtered.append(i);
        }
    }
    // The selection goes back to 0 even on an empty list, so selectedIndex can be 0 while count is
    // 0.
    m_selected = 0;
    endResetModel();
    emit countChanged();
    emit selectedIndexChanged();
}

void PaletteModel::setQuery(const QString& query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    refilter();
    emit queryChanged();
}

QStringList PaletteModel::labels() const
{
    QStringList labels;
    for (int i : m_filtered) {
        labels.append(m_actions.at(i).label);
    }
    return labels;
}

int PaletteModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_filtered.size());
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_filtered.size()) {
        return {};
    }
    const PaletteAction& action = m_actions.at(m_filtered.at(index.row()));
    switch (role) {
    case LabelRole:
        return action.label;
    case ShortcutRole:
        return action.shortcut;
    case HasShortcutRole:
        return !action.shortcut.isEmpty();
    case IconRole:
        return action.icon;
    case IsSelectedRole:
        return index.row() == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> PaletteModel::roleNames() const
{
    return { { LabelRole, "label" }, { ShortcutRole, "shortcut" }, { HasShortcutRole, "hasShortcut" }, { IconRole, "icon" },
        { IsSelectedRole, "isSelected" } };
}

void PaletteModel::select(int index)
{
    if (m_filtered.isEmpty()) {
        return;
    }
    // Out-of-range moves clamp: moveUp on row 0 stays on 0 and moveDown on the last row stays
    // there. Since the row is then unchanged, nothing is emitted.
    const int clamped = std::clamp(index, 0, int(m_filtered.size()) - 1);
    if (clamped == m_selected) {
        return;
    }
    const int previous = m_selected;
    m_selected = clamped;
    // Both the old and the new row are refreshed, so each row's isSelected binding updates.
    emit dataChanged(this->index(previous), this->index(previous), { IsSelectedRole });
    emit dataChanged(this->index(m_selected), this->index(m_selected), { IsSelectedRole });
    emit selectedIndexChanged();
}

bool PaletteModel::moveDown()
{
    select(m_selected + 1);
    return true;
}

bool PaletteModel::moveUp()
{
    select(m_selected - 1);
    return true;
}

bool PaletteModel::activateSelected()
{
    if (m_filtered.isEmpty()) {
        return false;
    }
    return choose(m_selected);
}

bool PaletteModel::choose(int row)
{
    // Only the first choice counts; once m_chosen holds a value, later clicks or Enter are
    // refused. The recorded value is the index in m_actions: if the query "st" leaves actions 1
    // and 4, choosing row 1 records 4.
    if (m_chosen || row < 0 || row >= m_filtered.size()) {
        return false;
    }
    m_chosen = m_filtered.at(row);
    emit chosen();
    return true;
}

} // namespace rododav
