#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace rododav {

class Container;

// A named recipe for one shared object. Provider constants are global and
// immutable; the objects they describe live in a Container, created on the
// first read and owned by it until it is destroyed.
template <class T> class Provider {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Container&)>;

    Provider(const char* name, Factory factory) : m_name(name), m_factory(std::move(factory)) { }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const char* name() const { return m_name; }
    const Factory& factory() const { return m_factory; }

private:
    const char* m_name;
    Factory m_factory;
};

// A provider per argument (a project id, a month), e.g. tasksForProjectProvider.
template <class T> class ProviderFamily {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Container&, const QString& argument)>;

    ProviderFamily(const char* name, Factory factory) : m_name(name), m_factory(std::move(factory)) { }
    ProviderFamily(const ProviderFamily&) = delete;
    ProviderFamily& operator=(const ProviderFamily&) = delete;

    const char* name() const { return m_name; }
    const Factory& factory() const { return m_factory; }

private:
    const char* m_name;
    Factory m_factory;
};

} // namespace rododav
