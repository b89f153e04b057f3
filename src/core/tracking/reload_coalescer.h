#pragma once

#include "core/container/provider.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace rododav {

// Reloads of one list asked for close together are one: the first runs at
// once, and all asked for within the window after it become one more at the
// window's end, so the last change is always fetched. A burst of live events
// (three hundred projects created in a second) is then two fetches of the
// projects, not three hundred.
class ReloadCoalescer : public QObject {
    Q_OBJECT

public:
    explicit ReloadCoalescer(std::chrono::milliseconds window, QObject* parent = nullptr);
    ~ReloadCoalescer() override;

    // Reloads the list `key` with `reload`, now or at the end of its window
    // (the latest `reload` asked for then).
    void request(const QString& key, std::function<void()> reload);

private:
    struct Window {
        QTimer* timer = nullptr;
        std::function<void()> again; // set when asked for during the window
    };
    void windowEnded(const QString& key);

    std::chrono::milliseconds m_window;
    QHash<QString, Window> m_windows;
};

// The window; tests override it.
struct ReloadWindow {
    std::chrono::milliseconds length { 500 };
};
extern const Provider<ReloadWindow> reloadWindowProvider;
// One per identity scope, so a reload held for one person never runs for the next.
extern const Provider<ReloadCoalescer> reloadCoalescerProvider;

} // namespace rododav
