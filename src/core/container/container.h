#pragma once

#include "core/container/provider.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rododav {

// Holds the process's shared objects. Each is created lazily on its first
// read, from the provider's factory or from an override, and owned here
// until the container goes: objects are destroyed in reverse creation order,
// so an object outlives everything created after it (its dependents).
//
// main() creates one container for the process; every test creates its own
// and overrides what it fakes before the first read.
//
// A scope container (made over a shared one) holds the objects of the
// providers made with ProviderScope::identity and reads every other provider,
// and every override, from the shared container; reading an identity
// provider from a shared container is a mistake and throws.
class Container : public QObject {
    Q_OBJECT

public:
    explicit Container(QObject* parent = nullptr);
    // A scope container over `shared`, which must outlive it.
    explicit Container(Container& shared, QObject* parent = nullptr);
    ~Container() override;

    // The shared container of a scope container, else nullptr.
    Container* sharedContainer() const { return m_shared; }

    template <class T> T& read(const Provider<T>& provider)
    {
        if (Container* owner = ownerFor(provider.scope(), provider.name())) {
            return owner->read(provider);
        }
        return *static_cast<T*>(obtain(Key { &provider, {} }, provider.name(), [&]() -> Erased {
            auto factory = overrideFor<typename Provider<T>::Factory>(&provider);
            return erase(factory ? (*factory)(*this) : provider.factory()(*this));
        }));
    }

    template <class T> T& read(const ProviderFamily<T>& family, const QString& argument)
    {
        if (Container* owner = ownerFor(family.scope(), family.name())) {
            return owner->read(family, argument);
        }
        return *static_cast<T*>(obtain(Key { &family, argument }, family.name(), [&]() -> Erased {
            auto factory = overrideFor<typename ProviderFamily<T>::Factory>(&family);
            return erase(factory ? (*factory)(*this, argument) : family.factory()(*this, argument));
        }));
    }

    // The object if it has been created, else nullptr; never creates. A
    // shared container holds no object of an identity provider.
    template <class T> T* peek(const Provider<T>& provider) const
    {
        if (const Container* owner = peekOwnerFor(provider.scope())) {
            return owner == this ? static_cast<T*>(find(Key { &provider, {} })) : owner->peek(provider);
        }
        return nullptr;
    }

    template <class T> T* peek(const ProviderFamily<T>& family, const QString& argument) const
    {
        if (const Container* owner = peekOwnerFor(family.scope())) {
            return owner == this ? static_cast<T*>(find(Key { &family, argument })) : owner->peek(family, argument);
        }
        return nullptr;
    }

    // Replaces the provider's factory in this container. Must come before the
    // first read (overriding a live object would leave readers dangling).
    template <class T> void overrideWith(const Provider<T>& provider, typename Provider<T>::Factory factory)
    {
        setOverride(&provider, provider.name(), std::make_shared<typename Provider<T>::Factory>(std::move(factory)));
    }

    template <class T> void overrideWith(const ProviderFamily<T>& family, typename ProviderFamily<T>::Factory factory)
    {
        setOverride(&family, family.name(), std::make_shared<typename ProviderFamily<T>::Factory>(std::move(factory)));
    }

    // Destroys the object; the next read creates it again. Callers must not
    // hold references across an invalidate.
    template <class T> void invalidate(const Provider<T>& provider)
    {
        if (Container* owner = ownerFor(provider.scope(), provider.name())) {
            owner->invalidate(provider);
            return;
        }
        drop(Key { &provider, {} });
    }

    template <class T> void invalidate(const ProviderFamily<T>& family, const QString& argument)
    {
        if (Container* owner = ownerFor(family.scope(), family.name())) {
            owner->invalidate(family, argument);
            return;
        }
        drop(Key { &family, argument });
    }

protected:
    // Destroys every object, newest first (a scope's end).
    void dropAll();

private:
    using Key = std::pair<const void*, QString>;
    using Erased = std::shared_ptr<void>;

    template <class T> static Erased erase(std::unique_ptr<T> object)
    {
        if (!object) {
            throw std::logic_error("provider factory returned no object");
        }
        return Erased(object.release(), [](void* p) { delete static_cast<T*>(p); });
    }

    template <class F> const F* overrideFor(const void* provider) const
    {
        const auto it = m_overrides.find(provider);
        if (it == m_overrides.end()) {
            return m_shared ? m_shared->overrideFor<F>(provider) : nullptr;
        }
        return static_cast<const F*>(it->second.get());
    }

    // The container that holds a provider of `scope` when it is another one
    // (the shared one, for a shared provider read from a scope); throws when
    // an identity provider is read from a shared container.
    Container* ownerFor(ProviderScope scope, const char* name) const;
    // The container whose objects of `scope` a peek looks at; nullptr when
    // there is none (an identity provider peeked in a shared container).
    const Container* peekOwnerFor(ProviderScope scope) const;

    void* obtain(const Key& key, const char* name, const std::function<Erased()>& create);
    void* find(const Key& key) const;
    void drop(const Key& key);
    void setOverride(const void* provider, const char* name, std::shared_ptr<void> factory);

    struct Entry {
        Key key;
        Erased object;
    };
    std::vector<Entry> m_entries; // creation order
    std::map<const void*, std::shared_ptr<void>> m_overrides;
    std::vector<Key> m_creating; // to report cycles instead of recursing forever
    Container* m_shared = nullptr;
};

} // namespace rododav
