#pragma once

#include "core/container/provider.h"

#include <QObject>

namespace rododav {

// Whether the desktop has a tray host that shows our icon, so a window hidden
// to the tray can be brought back. Without a way to know, there is none: the
// app never hides its only window then.
class TrayHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY availabilityChanged)

public:
    using QObject::QObject;

    bool isAvailable() const { return m_available; }

signals:
    void availabilityChanged();

protected:
    void setAvailable(bool available)
    {
        if (available != m_available) {
            m_available = available;
            emit availabilityChanged();
        }
    }

private:
    bool m_available = false;
};

// A host that is there or not as told: the default (none), the platforms that
// always have one, and what tests use (set()).
class FixedTrayHost : public TrayHost {
    Q_OBJECT

public:
    explicit FixedTrayHost(bool available = false, QObject* parent = nullptr) : TrayHost(parent) { setAvailable(available); }
    void set(bool available) { setAvailable(available); }
};

extern const Provider<TrayHost> trayHostProvider;

} // namespace rododav
