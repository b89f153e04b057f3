#pragma once

#include "core/container/provider.h"

#include <QObject>

namespace rododav {

// The operating system's light or dark preference. Without a preference (or
// without a way to ask) the app is dark, which matches most of its views.
class ColorSchemeSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY changed)
    // Whether the first answer is in (the preference, or that there is
    // none): the theme a run starts in is taken as it is, later changes
    // are blended.
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    using QObject::QObject;

    bool prefersDark() const { return m_prefersDark; }
    bool isReady() const { return m_ready; }

signals:
    void changed();
    void readyChanged();

protected:
    void setPrefersDark(bool dark)
    {
        if (dark != m_prefersDark) {
            m_prefersDark = dark;
            emit changed();
        }
    }
    void setReady()
    {
        if (!m_ready) {
            m_ready = true;
            emit readyChanged();
        }
    }

private:
    bool m_prefersDark = true;
    bool m_ready = false;
};

// A source that never changes, set at construction: the default, and what tests use.
class FixedColorScheme : public ColorSchemeSource {
    Q_OBJECT

public:
    explicit FixedColorScheme(bool dark = true, QObject* parent = nullptr) : ColorSchemeSource(parent)
    {
        setPrefersDark(dark);
        setReady();
    }
    void set(bool dark) { setPrefersDark(dark); }
};

extern const Provider<ColorSchemeSource> colorSchemeSourceProvider;

} // namespace rododav
