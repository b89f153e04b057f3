/*
 * Runs the server call behind editing or deleting an entry and reports its outcome: a log line and
 * an error toast on failure; on success a toast, the change note and the list's callback. Each
 * public method copies the editor into a free coroutine, so the call keeps its own pointers and
 * words and does not depend on the caller staying alive. Failures are caught as exception pointers
 * and become a false result instead of being thrown.
 */
#include "features/entries/entry_editor.h"

#include "core/container/container.h"
#include "core/identity/session_control.h"
#include "core/network/failure_message.h"
#include "core/services/api/rododav_api.h"
#include "core/toasts/toast_notifier.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"

#include <exception>

namespace rododav {

namespace {
    constexpr const char* kComponent = "Entries";

    void toast(const EntryEditor& editor, const QString& text, ToastType type)
    {
        // With toastsNeedView set, a destroyed view makes its QPointer null and the toast is
        // dropped.
        if (editor.toasts && (!editor.toastsNeedView || editor.view)) {
            editor.toasts->show(text, type);
        }
    }

    void changed(const EntryEditor& editor, const QString& entryId)
    {
        // heard is true only when a scope exists and the change note reports a listener; without a
        // scope onChanged still runs, with false.
        const bool heard = editor.scope && editor.scope->read(entryChangesProvider).note(entryId);
        if (editor.onChanged) {
            editor.onChanged(heard);
        }
    }

    // The call's failure, null when it went through (a task cannot give an
    // exception_ptr itself).
    struct Outcome {
        std::exception_ptr failure;
    };
    template <class T> QCoro::Task<Outcome> outcomeOf(QCoro::Task<T> call)
    {
        // Any exception, not only std::exception, ends up in failure.
        Outcome outcome;
        try {
            co_await std::move(call);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        co_return outcome;
    }

    // Logs and says a failure; false when there is none.
    bool failed(const EntryEditor& editor, const std::exception_ptr& failure, const char* doing, const QString& words)
    {
        if (!failure) {
            return false;
        }
        log::warning(kComponent, QLatin1String(doing) + QStringLiteral(" an entry failed: ") + describeException(failure));
        // The toast is the list's prefix followed by userFacingMessage of the exception.
        toast(editor, words + userFacingMessage(failure), ToastType::error);
        return true;
    }

    QCoro::Task<bool> runUpdate(EntryEditor editor, QString entryId, QString description, std::optional<QString> projectId)
    {
        auto call = outcomeOf(editor.api->updateTimeEntry(entryId, description, projectId));
        const Outcome outcome = co_await std::move(call);
        if (failed(editor, outcome.failure, "Updating", editor.words.updateFailed)) {
            co_return false;
        }
        // The today list has an empty updated text, so an edit there shows no success toast.
        if (!editor.words.updated.isEmpty()) {
            toast(editor, editor.words.updated, ToastType::success);
        }
        changed(editor, entryId);
        co_return true;
    }

    QCoro::Task<bool> runRemove(EntryEditor editor, QString entryId)
    {
        auto call = outcomeOf(editor.api->deleteTimeEntry(entryId));
        const Outcome outcome = co_await std::move(call);
        if (failed(editor, outcome.failure, "Deleting", editor.words.deleteFailed)) {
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
    // Fields in declaration order: updated, updateFailed, deleted, deleteFailed.
    return { {}, QStringLiteral("Failed to update: "), QStringLiteral("Entry deleted"), QStringLiteral("Failed to delete: ") };
}

EntryEditWords EntryEditWords::weekList()
{
    return { QStringLiteral("Entry updated"), QStringLiteral("Update failed: "), QStringLiteral("Entry deleted"),
        QStringLiteral("Delete failed: ") };
}

QCoro::Task<bool> EntryEditor::update(QString entryId, QString description, std::optional<QString> projectId) const
{
    // Passes *this by value so the coroutine owns its editor.
    return runUpdate(*this, std::move(entryId), std::move(description), std::move(projectId));
}

QCoro::Task<bool> EntryEditor::remove(QString entryId) const
{
    return runRemove(*this, std::move(entryId));
}

} // namespace rododav
