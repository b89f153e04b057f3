#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/services/templates/entry_template.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace rododav {

class PreferenceStore;

// Reads and writes the entry templates, kept oldest first under
// "entry_templates" as a list of JSON texts. Nothing is caught here: one
// damaged element fails every call until it is repaired or removed.
class TemplateService : public QObject {
    Q_OBJECT

public:
    static const QString kPrefsKey; // "entry_templates"

    explicit TemplateService(PreferenceStore& store, QObject* parent = nullptr);

    QCoro::Task<QList<EntryTemplate>> getTemplates();
    QCoro::Task<> saveTemplate(EntryTemplate entryTemplate);
    // Removes every template with that id, rewriting the list also when none matched.
    QCoro::Task<> deleteTemplate(QString id);

private:
    // The whole read-change-write happens before the first wait, so
    // overlapping saves and deletes cannot lose each other's change.
    QList<EntryTemplate> read() const;
    QCoro::Task<> write(const QList<EntryTemplate>& templates);

    PreferenceStore& m_store;
};

extern const Provider<TemplateService> templateServiceProvider;
// The stored templates; views invalidate it after each save and delete.
extern const Provider<AsyncValue<QList<EntryTemplate>>> templatesProvider;

} // namespace rododav
