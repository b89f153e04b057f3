/*
 * Serves the week list's edit and delete buttons: it opens the edit or confirm dialog, waits for
 * the answer and, on a yes, sends the change through an EntryEditor built with the week list's
 * words. Its dependencies come either from the identity scope it follows or directly from the
 * second constructor. _editEntry and _deleteEntry emit actionFinished whether or not they sent
 * anything, as long as the controller still exists. After a change nobody else heard of, the
 * editor's callback invalidates this week's entries itself.
 */
#include "features/entries/week_entries_controller.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/identity/session_control.h"
#include "core/identity/week_entries.h"
#include "core/services/api/rododav_api.h"
#include "core/toasts/toast_notifier.h"
#include "core/util/fire_and_forget.h"

namespace rododav {

namespace {
    const QString kEditDialog = QStringLiteral("features/entries/EditEntryDialog.qml");
    const QString kConfirmDialog = QStringLiteral("core/controls/TalvoConfirmDialog.qml");

} // namespace

WeekEntriesController::WeekEntriesController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

WeekEntriesController::WeekEntriesController(
    WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs, QObject* parent)
    : WeekEntriesController(parent)
{
    // Uses services passed in directly, without following an identity scope.
    attach(&week, &api, &toasts, &session, &dialogs);
}

void WeekEntriesController::attach(Container* container)
{
    // The week is the signed-in person's: another person's scope brings its own.
    followIdentityScope(*this, [this, container](IdentityScope* scope) {
        // Runs on each scope change: a new scope rebinds the week to that person's entries; losing
        // the scope clears only the week and leaves the other pointers as they were.
        m_scope = scope;
        if (scope) {
            attach(&scope->read(entriesProvider), &container->read(rododavApiProvider), &container->read(toastProvider),
                &container->read(sessionControlProvider), &container->read(dialogOpenerProvider));
        } else {
            m_week = nullptr;
        }
    });
}

void WeekEntriesController::attach(
    WeekEntries* week, RododavApi* api, ToastNotifier* toasts, SessionControl* session, DialogOpener* dialogs)
{
    m_week = week;
    m_api = api;
    m_toasts = toasts;
    m_session = session;
    m_dialogs = dialogs;
}

QString WeekEntriesController::descriptionOf(const QString& entryId) const
{
    // Empty while no week is bound or its entries have not loaded; an unknown id also gives an
    // empty description.
    if (!m_week || !m_week->entries().hasValue()) {
        return {};
    }
    for (const TimeEntry& entry : *m_week->entries().value()) {
        if (entry.id() == entryId) {
            return entry.description().value_or(QString());
        }
    }
    return {};
}

void WeekEntriesController::edit(const QString& entryId)
{
    fireAndForget(_openEdit(entryId), QStringLiteral("Entries"));
}

void WeekEntriesController::remove(const QString& entryId)
{
    fireAndForget(_openDelete(entryId), QStringLiteral("Entries"));
}

QCoro::Task<> WeekEntriesController::_openEdit(QString entryId)
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<WeekEntriesController> self(this);
    // The dialog opens with the entry's current description from the loaded week.
    auto shown = m_dialogs->open(qmlModuleUrl(kEditDialog), QVariantMap { { QStringLiteral("description"), descriptionOf(entryId) } });
    const QVariant answer = co_await std::move(shown);
    if (!self) {
        co_return;
    }
    // Save answers {saved: true, projectId, description} (this page edits
    // the description only); anything else is a "no".
    const QVariantMap saved = answer.typeId() == QMetaType::QVariantMap ? answer.toMap() : QVariantMap {};
    // A non-map answer gives an empty map, so saved is invalid and _editEntry sends nothing but
    // still emits actionFinished.
    auto editing = _editEntry(entryId, saved.value(QStringLiteral("saved")), saved.value(QStringLiteral("description")).toString());
    co_await std::move(editing);
}

QCoro::Task<> WeekEntriesController::_openDelete(QString entryId)
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<WeekEntriesController> self(this);
    const QVariantMap properties { { QStringLiteral("title"), QStringLiteral("Delete Entry?") },
        { QStringLiteral("text"), QStringLiteral("This cannot be undone.") }, { QStringLiteral("confirmLabel"), QStringLiteral("Delete") },
        { QStringLiteral("confirmKind"), QStringLiteral("danger") } };
    auto shown = m_dialogs->open(qmlModuleUrl(kConfirmDialog), properties);
    const QVariant answer = co_await std::move(shown);
    if (!self) {
        co_return;
    }
    // The confirm dialog's answer goes straight to _deleteEntry, which deletes only when
    // isExactlyTrue accepts it.
    auto deleting = _deleteEntry(entryId, answer);
    co_await std::move(deleting);
}

// For QML that already holds the dialog's answer; these skip the dialogs.
void WeekEntriesController::editEntry(const QString& entryId, const QVariant& dialogResult, const QString& description)
{
    fireAndForget(_editEntry(entryId, dialogResult, description), QStringLiteral("Entries"));
}

void WeekEntriesController::deleteEntry(const QString& entryId, const QVariant& dialogResult)
{
    fireAndForget(_deleteEntry(entryId, dialogResult), QStringLiteral("Entries"));
}

QCoro::Task<> WeekEntriesController::_editEntry(QString entryId, QVariant dialogResult, QString description)
{
    // The editor call runs on its own copy and may finish after this controller is gone; self
    // guards only the signal.
    QPointer<WeekEntriesController> self(this);
    if (isExactlyTrue(dialogResult) && m_api) {
        // The description is trimmed and no project is passed.
        auto editing = editor().update(entryId, description.trimmed());
        co_await std::move(editing);
    }
    if (self) {
        emit actionFinished();
    }
}

QCoro::Task<> WeekEntriesController::_deleteEntry(QString entryId, QVariant dialogResult)
{
    QPointer<WeekEntriesController> self(this);
    if (isExactlyTrue(dialogResult) && m_api) {
        auto deleting = editor().remove(entryId);
        co_await std::move(deleting);
    }
    if (self) {
        emit actionFinished();
    }
}

EntryEditor WeekEntriesController::editor() const
{
    EntryEditor editor;
    editor.words = EntryEditWords::weekList();
    editor.api = m_api;
    editor.toasts = m_toasts;
    editor.session = m_session;
    editor.scope = m_scope;
    // The week and every other figure of the person follow the change when
    // someone keeps them fresh; else this page refreshes its own list.
    editor.onChanged = [week = m_week](bool heard) {
        if (!heard && week) {
            week->invalidate();
        }
    };
    return editor;
}

} // namespace rododav
