#pragma once

#include "features/palette/palette_action.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace rododav {

// The command palette's filtered list and selection. The filter lower-cases
// the whole query (no trimming) and keeps the actions whose lower-cased
// label contains it, in their given order; every change of the query puts
// the selection back on the first row. Choosing an action only records it
// (`chosenIndex`, its index in the given list): whoever opened the palette
// runs it once the palette has closed.
//
// QML gives the actions as `actions`, a list of {label, shortcut, icon}.
class PaletteModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList actions READ actionList WRITE setActionList NOTIFY actionsChanged)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY chosen)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, ShortcutRole, HasShortcutRole, IconRole, IsSelectedRole };
    Q_ENUM(Role)

    explicit PaletteModel(QObject* parent = nullptr);
    explicit PaletteModel(QList<PaletteAction> actions, QObject* parent = nullptr);

    QVariantList actionList() const;
    void setActionList(const QVariantList& actions);
    // The chosen action's index in the given list, -1 before a choice.
    int chosenIndex() const { return m_chosen.value_or(-1); }
    // What the palette dialog gets from C++ callers: the actions without
    // their operations.
    static QVariantList toVariantList(const QList<PaletteAction>& actions);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int selectedIndex() const { return m_selected; }
    int count() const { return int(m_filtered.size()); }
    // Labels of the filtered rows, in order.
    QStringList labels() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Arrow keys; always handled, also on an empty list.
    Q_INVOKABLE bool moveDown();
    Q_INVOKABLE bool moveUp();
    // Enter: chooses the selected row; not handled on an empty list.
    Q_INVOKABLE bool activateSelected();
    // A click on a row.
    Q_INVOKABLE bool choose(int row);

signals:
    void actionsChanged();
    void queryChanged();
    void selectedIndexChanged();
    void countChanged();
    // An action was chosen (once per opening): the palette closes.
    void chosen();

private:
    void select(int index);
    void refilter();

    QList<PaletteAction> m_actions;
    QList<int> m_filtered; // indices into m_actions
    QString m_query;
    int m_selected = 0;
    std::optional<int> m_chosen; // index into m_actions; set once
};

} // namespace rododav
