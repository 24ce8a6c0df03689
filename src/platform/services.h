#pragma once
// The platform services of this process (PrefStore, audio, tracking, downloads ...),
// found by their interface type. The application sets them up at start; a
// Behaviour asks for the one it needs: Services::get<PrefStore>().

#include <map>
#include <memory>
#include <typeindex>

namespace zk {

class Services {
public:
    template <class T>
    static T* get() {
        auto& m = table();
        auto it = m.find(std::type_index(typeid(T)));
        return it == m.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // Takes shared ownership of the service; replaces an earlier one of the same type.
    template <class T>
    static void set(std::shared_ptr<T> service) {
        table()[std::type_index(typeid(T))] = std::shared_ptr<void>(service, service.get());
    }
    template <class T>
    static void remove() {
        table().erase(std::type_index(typeid(T)));
    }
    static void clear() { table().clear(); }

private:
    static std::map<std::type_index, std::shared_ptr<void>>& table() {
        static std::map<std::type_index, std::shared_ptr<void>> services;
        return services;
    }
};

}  // namespace zk
