#pragma once

#include "platform/ui/controllers/ViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// The screen definitions of an application: controllers made by identifier
// from builders registered in code. A builder makes the controller with its
// layout; the storyboard then records itself as the controller's storyboard.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using Builder = std::function<std::shared_ptr<ViewController>()>;

    explicit Storyboard(std::string name = {}) : m_name(std::move(name)) {}
    Storyboard(const Storyboard&) = delete;
    Storyboard& operator=(const Storyboard&) = delete;

    // The process-wide storyboard of that name ("Main"), made on first use.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);

    const std::string& name() const { return m_name; }
    // Registers (or replaces) the builder of an identifier.
    void registerViewController(const std::string& identifier, Builder builder);
    bool hasViewControllerWithIdentifier(const std::string& identifier) const;
    std::vector<std::string> identifiers() const;

    // A new controller for the identifier. An unknown identifier (or a builder that makes
    // nothing) gives null and a message in lastError(); it never throws.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    // The controller marked initial, or null.
    std::shared_ptr<ViewController> instantiateInitialViewController();
    void setInitialViewControllerIdentifier(std::string identifier) { m_initial = std::move(identifier); }

    const std::string& lastError() const { return m_lastError; }

private:
    std::string m_name;
    std::map<std::string, Builder> m_builders;
    std::string m_initial;
    std::string m_lastError;
};

} // namespace ui
