#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace rododav {

class Container;

// Where a provider's objects live: in the container itself (shared by
// everyone the app works for), or in the identity scope of the person signed
// in (their data, dropped when they sign out or switch), see
// core/identity/identity_scope.h.
enum class ProviderScope { shared, identity };

// A named recipe for one shared object. Provider constants are global and
// immutable; the objects they describe live in a Container, created on the
// first read and owned by it until it is destroyed.
template <class T> class Provider {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Container&)>;

    Provider(const char* name, Factory factory, ProviderScope scope = ProviderScope::shared)
        : m_name(name), m_factory(std::move(factory)), m_scope(scope)
    {
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const char* name() const { return m_name; }
    const Factory& factory() const { return m_factory; }
    ProviderScope scope() const { return m_scope; }

private:
    const char* m_name;
    Factory m_factory;
    ProviderScope m_scope;
};

// A provider per argument (a project id, a month), e.g. tasksForProjectProvider.
template <class T> class ProviderFamily {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Container&, const QString& argument)>;

    ProviderFamily(const char* name, Factory factory, ProviderScope scope = ProviderScope::shared)
        : m_name(name), m_factory(std::move(factory)), m_scope(scope)
    {
    }
    ProviderFamily(const ProviderFamily&) = delete;
    ProviderFamily& operator=(const ProviderFamily&) = delete;

    const char* name() const { return m_name; }
    const Factory& factory() const { return m_factory; }
    ProviderScope scope() const { return m_scope; }

private:
    const char* m_name;
    Factory m_factory;
    ProviderScope m_scope;
};

} // namespace rododav
