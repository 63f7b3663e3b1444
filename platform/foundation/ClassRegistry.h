#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace foundation {

// Types looked up by name at run time, with the class-level operations they
// answer. Stands in for the phone platform's runtime lookup: code that uses
// an optional platform service (a store-review prompt, say) asks for it by
// name and calls it only when it exists and answers the operation.
class ClassRegistry {
public:
    using Operations = std::map<std::string, std::function<void()>>;

    class Class {
    public:
        const std::string& name() const { return m_name; }
        bool respondsToSelector(const std::string& selector) const { return m_operations.count(selector) > 0; }
        // Calls the operation; false when the type does not answer it.
        bool perform(const std::string& selector) const;

    private:
        friend class ClassRegistry;
        std::string m_name;
        Operations m_operations;
    };

    static void registerClass(const std::string& name, Operations operations);
    static void unregisterClass(const std::string& name);
    // Null when no type of that name exists.
    static std::shared_ptr<const Class> classFromString(const std::string& name);
};

} // namespace foundation
