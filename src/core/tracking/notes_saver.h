#pragma once

#include "core/util/one_shot_timers.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace rododav {

class RododavApi;

// Saves the running entry's notes once typing rests: every change restarts
// the wait, and at its end the notes go to the entry then running. A failed
// save is logged only. Destroying it cancels a save not begun.
class NotesSaver {
public:
    // The entry and the text to save at the end of the wait; nothing: no save.
    using Target = std::function<std::optional<std::pair<QString, QString>>()>;

    NotesSaver(OneShotTimers& timers, std::chrono::milliseconds rest, RododavApi* api, Target target);
    ~NotesSaver();
    NotesSaver(const NotesSaver&) = delete;
    NotesSaver& operator=(const NotesSaver&) = delete;

    void changed();
    bool isPending() const { return m_pending.has_value(); }

private:
    OneShotTimers& m_timers;
    std::chrono::milliseconds m_rest;
    RododavApi* m_api;
    Target m_target;
    std::optional<OneShotTimers::Id> m_pending;
};

} // namespace rododav
