// A factory of objects by key: each key maps to a function that makes a new
// object of its kind. Keys keep the order in which they were registered.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"

namespace kelvane {

// Both carry an empty message, as their class says it all.
class TFactoryMethodKeyAlreadyRegisteredException : public tarnex::Exception {
public:
    TFactoryMethodKeyAlreadyRegisteredException() : tarnex::Exception("") {}
    const char* ClassName() const noexcept override { return "TFactoryMethodKeyAlreadyRegisteredException"; }
};
class TFactoryMethodKeyNotRegisteredException : public tarnex::Exception {
public:
    TFactoryMethodKeyNotRegisteredException() : tarnex::Exception("") {}
    const char* ClassName() const noexcept override { return "TFactoryMethodKeyNotRegisteredException"; }
};

template <class TKey, class TBaseType, class TParam>
class TKelvaneFactoryBase {
public:
    using TFactoryMethod = std::function<std::unique_ptr<TBaseType>(TParam)>;

    virtual ~TKelvaneFactoryBase() = default;

    void RegisterFactoryMethod(const TKey& Key, TFactoryMethod FactoryMethod) {
        if (Find(Key)) throw TFactoryMethodKeyAlreadyRegisteredException();
        FFactoryMethods.emplace_back(Key, std::move(FactoryMethod));
    }
    virtual void UnregisterFactoryMethod(const TKey& Key) {
        for (auto it = FFactoryMethods.begin(); it != FFactoryMethods.end(); ++it)
            if (it->first == Key) {
                FFactoryMethods.erase(it);
                return;
            }
        throw TFactoryMethodKeyNotRegisteredException();
    }
    bool IsRegistered(const TKey& Key) const { return Find(Key) != nullptr; }
    // A new object of the key's kind; the caller owns it.
    virtual std::unique_ptr<TBaseType> GetInstance(const TKey& Key, TParam Param) const {
        const TFactoryMethod* m = Find(Key);
        if (!m) throw TFactoryMethodKeyNotRegisteredException();
        return (*m)(Param);
    }
    size_t Count() const { return FFactoryMethods.size(); }
    std::vector<TKey> Keys() const {
        std::vector<TKey> k;
        for (const auto& p : FFactoryMethods) k.push_back(p.first);
        return k;
    }

private:
    const TFactoryMethod* Find(const TKey& Key) const {
        for (const auto& p : FFactoryMethods)
            if (p.first == Key) return &p.second;
        return nullptr;
    }
    std::vector<std::pair<TKey, TFactoryMethod>> FFactoryMethods;
};

}  // namespace kelvane
