#pragma once

#include "core/container/provider.h"

#include <QObject>

namespace rododav {

// The operating system's light or dark preference. Without a preference (or
// without a way to ask) the app is dark, which matches most of its views.
class ColorSchemeSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY changed)

public:
    using QObject::QObject;

    bool prefersDark() const { return m_prefersDark; }

signals:
    void changed();

protected:
    void setPrefersDark(bool dark)
    {
        if (dark != m_prefersDark) {
            m_prefersDark = dark;
            emit changed();
        }
    }

private:
    bool m_prefersDark = true;
};

// A source that never changes, set at construction: the default, and what tests use.
class FixedColorScheme : public ColorSchemeSource {
    Q_OBJECT

public:
    explicit FixedColorScheme(bool dark = true, QObject* parent = nullptr) : ColorSchemeSource(parent) { setPrefersDark(dark); }
    void set(bool dark) { setPrefersDark(dark); }
};

extern const Provider<ColorSchemeSource> colorSchemeSourceProvider;

} // namespace rododav
