#include "features/entries/entry_editor.h"

#include "core/container/container.h"
#include "core/network/failure_message.h"
#include "core/notifiers/toast_notifier.h"
#include "core/services/api/rododav_api.h"
#include "core/session/session_control.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"

#include <exception>

namespace rododav {

namespace {
    constexpr const char* kComponent = "Entries";

    void toast(const EntryEditor& editor, const QString& text, ToastType type)
    {
        if (editor.toasts && (!editor.toastsNeedView || editor.view)) {
            editor.toasts->show(text, type);
        }
    }

    void changed(const EntryEditor& editor, const QString& entryId)
    {
        const bool heard = editor.scope && editor.scope->read(entryChangesProvider).note(entryId);
        if (editor.onChanged) {
            editor.onChanged(heard);
        }
    }

    QCoro::Task<bool> runUpdate(EntryEditor editor, QString entryId, QString description, std::optional<QString> projectId)
    {
        std::exception_ptr failure;
        try {
            auto call = editor.api->updateTimeEntry(entryId, description, projectId);
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log::warning(kComponent, QStringLiteral("Updating an entry failed: ") + describeException(failure));
            toast(editor, editor.words.updateFailed + userFacingMessage(failure), ToastType::error);
            co_return false;
        }
        if (!editor.words.updated.isEmpty()) {
            toast(editor, editor.words.updated, ToastType::success);
        }
        changed(editor, entryId);
        co_return true;
    }

    QCoro::Task<bool> runRemove(EntryEditor editor, QString entryId)
    {
        std::exception_ptr failure;
        try {
            auto call = editor.api->deleteTimeEntry(entryId);
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log::warning(kComponent, QStringLiteral("Deleting an entry failed: ") + describeException(failure));
            toast(editor, editor.words.deleteFailed + userFacingMessage(failure), ToastType::error);
            co_return false;
        }
        // A deleted running entry cannot be stopped any more: end the local
        // session as if the server had stopped it.
        if (editor.session && editor.session->runningEntryId() == entryId) {
            editor.session->endRunningLocally();
        }
        toast(editor, editor.words.deleted, ToastType::success);
        changed(editor, entryId);
        co_return true;
    }
} // namespace

EntryEditWords EntryEditWords::todayList()
{
    return { {}, QStringLiteral("Failed to update: "), QStringLiteral("Entry deleted"), QStringLiteral("Failed to delete: ") };
}

EntryEditWords EntryEditWords::weekList()
{
    return { QStringLiteral("Entry updated"), QStringLiteral("Update failed: "), QStringLiteral("Entry deleted"),
        QStringLiteral("Delete failed: ") };
}

QCoro::Task<bool> EntryEditor::update(QString entryId, QString description, std::optional<QString> projectId) const
{
    return runUpdate(*this, std::move(entryId), std::move(description), std::move(projectId));
}

QCoro::Task<bool> EntryEditor::remove(QString entryId) const
{
    return runRemove(*this, std::move(entryId));
}

} // namespace rododav
