#pragma once

class QQmlEngine;

namespace rododav {

class CrashReporter;

// Records the QML engine's warnings (binding errors, type errors, failed
// loads) as toolkit errors of `reporter`. The engine still prints them.
void attachToEngine(QQmlEngine& engine, CrashReporter& reporter);

} // namespace rododav
