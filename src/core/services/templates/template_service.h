#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/services/templates/entry_template.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>

namespace rododav {

class PreferenceStore;

// Reads and writes one user's entry templates on this device, kept oldest
// first under "entry_templates_<userId>" as a list of JSON texts (the
// device-wide "entry_templates" of before goes to the first user who has
// none yet). Nothing is caught here: one damaged element fails every call
// until it is repaired or removed.
class TemplateService : public QObject {
    Q_OBJECT

public:
    static const QString kPrefsKey; // "entry_templates": the device-wide list of before
    static QString keyFor(const QString& userId); // kPrefsKey without a user

    explicit TemplateService(PreferenceStore& store, QString userId = {}, QObject* parent = nullptr);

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
    QString m_key;
};

// The stored templates of `service`; views invalidate it after each save and delete.
std::unique_ptr<AsyncValue<QList<EntryTemplate>>> storedTemplates(TemplateService& service);

} // namespace rododav
