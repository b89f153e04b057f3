/*
 * Keeps one user's entry templates in the preference store as a string list with one JSON text per
 * template. The constructor moves an older device-wide list to the user's key once. read parses
 * every element and throws on the first bad one. saveTemplate and deleteTemplate each read the
 * whole list, change it and write it all back. storedTemplates wraps getTemplates in an AsyncValue
 * that holds the service only weakly.
 */
#include "core/services/templates/template_service.h"

#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QPointer>

namespace rododav {

const QString TemplateService::kPrefsKey = QStringLiteral("entry_templates");

QString TemplateService::keyFor(const QString& userId)
{
    // An empty userId keeps the plain key; a user id "42" gives "entry_templates_42".
    return userId.isEmpty() ? kPrefsKey : kPrefsKey + QLatin1Char('_') + userId;
}

TemplateService::TemplateService(PreferenceStore& store, QString userId, QObject* parent)
    : QObject(parent), m_store(store), m_key(keyFor(userId))
{
    // Moves the list only for a per-user key, when that user has nothing stored yet and the
    // device-wide key exists; because the old key is then removed, later users start empty.
    if (m_key != kPrefsKey && !m_store.contains(m_key) && m_store.contains(kPrefsKey)) {
        // The templates kept for the whole device before go to the first user.
        if (const auto legacy = m_store.getStringList(kPrefsKey)) {
            // Neither write is awaited: the copy is requested first, then the removal of the
            // device-wide key.
            fireAndForget(m_store.setStringList(m_key, *legacy), QStringLiteral("TemplateService"));
            fireAndForget(m_store.remove(kPrefsKey), QStringLiteral("TemplateService"));
        }
    }
}

QList<EntryTemplate> TemplateService::read() const
{
    // A missing key means no templates yet, not an error.
    if (!m_store.contains(m_key)) {
        return {};
    }
    const auto texts = m_store.getStringList(m_key);
    if (!texts) {
        // A key that exists but yields no string list is treated as damage and thrown.
        throw JsonTypeError(QStringLiteral("Stored templates are not a list of strings"));
    }
    QList<EntryTemplate> templates;
    for (const QString& text : *texts) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            throw JsonTypeError(QStringLiteral("Stored template is not a JSON object"));
        }
        // fromJson throws for a missing or mistyped field, so one bad element fails the whole
        // read.
        templates.append(EntryTemplate::fromJson(document.object()));
    }
    return templates;
}

QCoro::Task<> TemplateService::write(const QList<EntryTemplate>& templates)
{
    QStringList texts;
    for (const EntryTemplate& t : templates) {
        texts.append(QString::fromUtf8(t.toJson()));
    }
    // The texts are built synchronously, and the store's task is returned as it is.
    return m_store.setStringList(m_key, texts);
}

QCoro::Task<QList<EntryTemplate>> TemplateService::getTemplates()
{
    co_return read();
}

QCoro::Task<> TemplateService::saveTemplate(EntryTemplate entryTemplate)
{
    QList<EntryTemplate> templates = read();
    templates.append(entryTemplate);
    // read, append and the start of write all run before the first suspension.
    QCoro::Task<> written = write(templates);
    co_await written;
}

QCoro::Task<> TemplateService::deleteTemplate(QString id)
{
    QList<EntryTemplate> templates = read();
    // Removes every match; the list is written back even when nothing was removed.
    templates.removeIf([&](const EntryTemplate& t) { return t.id == id; });
    QCoro::Task<> written = write(templates);
    co_await written;
}

namespace {
    QCoro::Task<QList<EntryTemplate>> fetchTemplates(QPointer<TemplateService> service)
    {
        // The service may be destroyed before the AsyncValue runs its fetch; in that case an empty
        // list is returned and the service is not touched.
        if (!service) {
            co_return QList<EntryTemplate> {};
        }
        QCoro::Task<QList<EntryTemplate>> fetched = service->getTemplates();
        co_return co_await fetched;
    }
} // namespace

std::unique_ptr<AsyncValue<QList<EntryTemplate>>> storedTemplates(TemplateService& service)
{
    // A QPointer, so a fetch that runs later can tell that the service is gone.
    QPointer<TemplateService> held(&service);
    return std::make_unique<AsyncValue<QList<EntryTemplate>>>([held] { return fetchTemplates(held); });
}

} // namespace rododav
