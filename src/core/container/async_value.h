#pragma once

#include "core/util/fire_and_forget.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace rododav {

class AsyncValueBase : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isLoading() const { return m_loading; }
    bool hasError() const { return static_cast<bool>(m_error); }
    std::exception_ptr error() const { return m_error; }
    QString errorMessage() const { return m_error ? describeException(m_error) : QString(); }

signals:
    void changed();

protected:
    bool m_loading = false;
    std::exception_ptr m_error;
    quint64 m_generation = 0;
};

// An async data source: loading / value / error. A refresh keeps the
// previous value on screen until the new one (or an error) arrives; when
// refreshes overlap only the newest result is kept.
//
// A fetch that reads its value in parts (a list in pages) may show a first
// part while it goes on: the source then has that value and is still
// loading, until the whole value (or an error) arrives.
template <class T> class AsyncValue : public AsyncValueBase {
public:
    using Fetch = std::function<QCoro::Task<T>()>;
    // Shows a part of the value of the fetch under way (ignored once a newer
    // fetch started or the source went).
    using ShowPart = std::function<void(T)>;
    using FetchInParts = std::function<QCoro::Task<T>(ShowPart)>;

    // Fetches at once unless told to wait for the first refresh().
    explicit AsyncValue(Fetch fetch, bool fetchNow = true, QObject* parent = nullptr)
        : AsyncValue(FetchInParts([fetch = std::move(fetch)](ShowPart) { return fetch(); }), fetchNow, parent)
    {
    }
    explicit AsyncValue(FetchInParts fetch, bool fetchNow = true, QObject* parent = nullptr)
        : AsyncValueBase(parent), m_fetch(std::move(fetch))
    {
        if (fetchNow) {
            invalidate();
        }
    }

    const std::optional<T>& value() const { return m_value; }
    bool hasValue() const { return m_value.has_value(); }

    // Refetches without waiting.
    void invalidate() { fireAndForget(refresh(), QStringLiteral("AsyncValue")); }

    // Refetches; completes when this refresh has ended (its result may be
    // superseded by a newer one). Never throws: failures land in error().
    QCoro::Task<> refresh()
    {
        const quint64 generation = ++m_generation;
        m_loading = true;
        emit changed();
        QPointer<AsyncValueBase> alive(this);
        std::optional<T> result;
        std::exception_ptr failure;
        const ShowPart showPart = [alive, generation](T part) {
            auto* self = static_cast<AsyncValue*>(alive.data());
            if (!self || generation != self->m_generation) {
                return;
            }
            self->m_error = nullptr;
            self->m_value = std::move(part);
            emit self->changed();
        };
        try {
            result = co_await m_fetch(showPart);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || generation != m_generation) {
            co_return;
        }
        m_loading = false;
        if (failure) {
            m_error = failure;
        } else {
            m_error = nullptr;
            m_value = std::move(result);
        }
        emit changed();
    }

    // Forgets the value and the error without fetching, and drops the result
    // of a fetch still under way (figures of a user who signed out). The
    // source stays idle (no value, no error, not loading) until refreshed.
    void clear()
    {
        ++m_generation;
        m_loading = false;
        m_error = nullptr;
        m_value.reset();
        emit changed();
    }
    bool isIdle() const { return !m_loading && !m_error && !m_value; }

    // Replaces the value directly, e.g. after a local change.
    void setValue(T value)
    {
        ++m_generation;
        m_loading = false;
        m_error = nullptr;
        m_value = std::move(value);
        emit changed();
    }

private:
    FetchInParts m_fetch;
    std::optional<T> m_value;
};

} // namespace rododav
