/*
 * Debounces note edits: each `changed` cancels the pending timer and starts a new one of `m_rest`.
 * When it fires, the target callback picks the entry and text at that moment, and the save runs
 * detached. A destroyed saver cancels only a timer still waiting; a save already started runs on.
 */
#include "core/tracking/notes_saver.h"

#include "core/services/api/rododav_api.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

namespace {
    // Takes the API pointer and the strings by value, so the detached save does not depend on the
    // saver.
    QCoro::Task<> save(RododavApi* api, QString entryId, QString text)
    {
        // Logged only: a failed save is no fault of the program.
        try {
            auto call = api->updateTimeEntryNotes(entryId, text);
            co_await std::move(call);
        } catch (...) {
            log::warning("Rododav", QStringLiteral("Notes save failed: ") + describeException(std::current_exception()));
        }
    }
} // namespace

NotesSaver::NotesSaver(OneShotTimers& timers, std::chrono::milliseconds rest, RododavApi* api, Target target)
    : m_timers(timers), m_rest(rest), m_api(api), m_target(std::move(target))
{
}

NotesSaver::~NotesSaver()
{
    if (m_pending) {
        m_timers.cancel(*m_pending);
    }
}

void NotesSaver::changed()
{
    // Restarting on every change means only the last edit in a burst is saved.
    if (m_pending) {
        m_timers.cancel(*m_pending);
    }
    // The callback clears `m_pending` before doing anything else, so `isPending` reads false once
    // the wait is over.
    m_pending = m_timers.start(m_rest, [this] {
        m_pending.reset();
        // Asked only at the end of the wait, so the notes go to whichever entry is running then.
        // Nothing running means no save.
        if (const auto target = m_target()) {
            fireAndForget(save(m_api, target->first, target->second), QStringLiteral("Rododav"));
        }
    });
}

} // namespace rododav
