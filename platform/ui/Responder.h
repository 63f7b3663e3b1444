#pragma once

#include "platform/ui/Forward.h"

#include <memory>
#include <vector>

namespace ui {

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// Something that can take touches. Unhandled touches go up the responder chain
// (a view's superview, or the controller that owns the view).
class Responder {
public:
    virtual ~Responder() = default;
    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    // The defaults pass the touches to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
};

} // namespace ui
