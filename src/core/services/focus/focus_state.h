#pragma once

#include "core/util/instant.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace rododav {

// Time credited to one process during a focus session.
struct FocusAppUsage {
    QString name; // lower case
    std::chrono::milliseconds duration { 0 };
    bool isDistracting = false;
    friend bool operator==(const FocusAppUsage&, const FocusAppUsage&) = default;
};

struct FocusStateChanges {
    std::optional<bool> isActive = std::nullopt;
    std::optional<bool> isPaused = std::nullopt;
    std::optional<std::chrono::milliseconds> elapsed = std::nullopt;
    std::optional<QList<FocusAppUsage>> distractingApps = std::nullopt;
};

// Focus mode as published: a session exists while isActive (running or paused).
struct FocusState {
    bool isActive = false;
    bool isPaused = false;
    std::optional<Instant> startedAt; // local time
    std::chrono::milliseconds elapsed { 0 };
    QList<FocusAppUsage> distractingApps; // most time first
    int targetMinutes = 60;
    std::optional<QString> taskName;

    // startedAt, targetMinutes and taskName are carried over unchanged.
    FocusState copyWith(const FocusStateChanges& changes) const;

    friend bool operator==(const FocusState&, const FocusState&) = default;
};

} // namespace rododav
