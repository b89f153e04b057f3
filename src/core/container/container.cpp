#include "core/container/container.h"

#include <algorithm>

namespace rododav {

Container::Container(QObject* parent) : QObject(parent)
{
}

Container::~Container()
{
    while (!m_entries.empty()) {
        // Move out first: a destructor may peek into the container.
        Erased object = std::move(m_entries.back().object);
        m_entries.pop_back();
        object.reset();
    }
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
    if (std::find(m_creating.begin(), m_creating.end(), key) != m_creating.end()) {
        throw std::logic_error(std::string("provider cycle through ") + name);
    }
    m_creating.push_back(key);
    Erased object;
    try {
        object = create();
    } catch (...) {
        m_creating.pop_back();
        throw;
    }
    m_creating.pop_back();
    void* raw = object.get();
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
