/*
 * Finds entries by provider and argument and creates missing ones lazily, reporting cycles. It
 * destroys entries newest first and decides whether a read belongs to this container or to the
 * shared one. Entries sit in a vector in creation order, so find and drop scan it linearly.
 */
#include "core/container/container.h"

#include <algorithm>

namespace rododav {

Container::Container(QObject* parent) : QObject(parent)
{
}

Container::Container(Container& shared, QObject* parent) : QObject(parent), m_shared(&shared)
{
}

Container::~Container()
{
    dropAll();
}

void Container::dropAll()
{
    // Popping from the back destroys the newest object first, so dependents go before the objects
    // they read.
    while (!m_entries.empty()) {
        // Move out first: a destructor may peek into the container.
        Erased object = std::move(m_entries.back().object);
        m_entries.pop_back();
        object.reset();
    }
}

Container* Container::ownerFor(ProviderScope scope, const char* name) const
{
    if (scope == ProviderScope::identity) {
        if (!m_shared) {
            throw std::logic_error(std::string(name) + " belongs to the signed-in person: read it from their identity scope");
        }
        // nullptr tells the caller that this scope container owns the object itself.
        return nullptr;
    }
    return m_shared;
}

const Container* Container::peekOwnerFor(ProviderScope scope) const
{
    if (scope == ProviderScope::identity) {
        // A scope container peeks its own identity objects; a shared container has none to show.
        return m_shared ? this : nullptr;
    }
    return m_shared ? m_shared : this;
}

void* Container::find(const Key& key) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : it->object.get();
}

void* Container::obtain(const Key& key, const char* name, const std::function<Erased()>& create)
{
    if (void* existing = find(key)) {
        return existing;
    }
    // A key still being created means its factory read itself, directly or through other
    // providers.
    if (std::find(m_creating.begin(), m_creating.end(), key) != m_creating.end()) {
        throw std::logic_error(std::string("provider cycle through ") + name);
    }
    m_creating.push_back(key);
    Erased object;
    try {
        object = create();
    } catch (...) {
        // Pop before rethrowing, so a later read can try the creation again instead of reporting a
        // false cycle.
        m_creating.pop_back();
        throw;
    }
    m_creating.pop_back();
    void* raw = object.get();
    // Appended only after create(), so objects the factory read come earlier and are destroyed
    // later.
    m_entries.push_back(Entry { key, std::move(object) });
    return raw;
}

void Container::drop(const Key& key)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    if (it == m_entries.end()) {
        return;
    }
    Erased object = std::move(it->object);
    m_entries.erase(it);
    object.reset();
}

void Container::setOverride(const void* provider, const char* name, std::shared_ptr<void> factory)
{
    const bool created = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key.first == provider; });
    if (created) {
        throw std::logic_error(std::string("override after first read of ") + name);
    }
    m_overrides[provider] = std::move(factory);
}

} // namespace rododav
