#pragma once

#include <QObject>

#include <concepts>
#include <utility>

namespace rododav {

// The signal half of a state cell; templates cannot carry Q_OBJECT.
// watch = bind to value(), listen = connect to changed(), read = value().
class StateCellBase : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};

// A small observable value shared through the container.
template <class T> class StateCell : public StateCellBase {
public:
    explicit StateCell(T initial = T {}, QObject* parent = nullptr) : StateCellBase(parent), m_value(std::move(initial)) { }

    const T& value() const { return m_value; }

    // Emits changed() only on a real change (always, for types without ==).
    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (m_value == value) {
                return;
            }
        }
        m_value = std::move(value);
        emit changed();
    }

    template <class F> void update(F&& change) { set(std::forward<F>(change)(m_value)); }

private:
    T m_value;
};

// A request between views: writers increase it by one, listeners act on
// every change and ignore the value.
class RequestCounter : public StateCell<int> {
public:
    using StateCell<int>::StateCell;
    void request() { set(value() + 1); }
};

} // namespace rododav
