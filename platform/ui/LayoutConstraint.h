#pragma once

#include "platform/ui/Forward.h"
#include "platform/ui/layout/LayoutTypes.h"
#include "platform/ui/layout/VisualFormat.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ui {

using layout::Attribute;
using layout::Relation;

using ViewsDictionary = std::map<std::string, std::shared_ptr<View>>;
using MetricsDictionary = std::map<std::string, double>;

// One linear relation between two views' attributes:
//   firstItem.firstAttribute RELATION secondItem.secondAttribute * multiplier + constant
// held (when active) by the nearest common ancestor of its items. Items are weak.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& item1, Attribute attribute1,
                                                                Relation relatedBy, const std::shared_ptr<View>& item2,
                                                                Attribute attribute2, double multiplier, double constant);
    // The constraints a visual format describes (not yet active; add them to a view or
    // activate them). A malformed format gives no constraints and a message on stderr.
    static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(const std::string& format,
                                                                                      uint32_t options,
                                                                                      const MetricsDictionary& metrics,
                                                                                      const ViewsDictionary& views);
    // The same, with the error as a value.
    static std::variant<std::vector<std::shared_ptr<LayoutConstraint>>, layout::FormatError>
    tryConstraintsWithVisualFormat(const std::string& format, uint32_t options, const MetricsDictionary& metrics,
                                   const ViewsDictionary& views);

    static void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    std::shared_ptr<View> secondItem() const { return m_second.lock(); }
    Attribute firstAttribute() const { return m_firstAttribute; }
    Attribute secondAttribute() const { return m_secondAttribute; }
    Relation relation() const { return m_relation; }
    double multiplier() const { return m_multiplier; }

    double constant() const { return m_constant; }
    // Re-solves incrementally at the next layout pass.
    void setConstant(double constant);
    float priority() const { return m_priority; }
    // 1 ... 1000; values outside are clamped.
    void setPriority(float priority);

    bool isActive() const { return !m_holder.expired(); }
    // Activating adds it to the nearest common ancestor of its items; false when they share none.
    bool setActive(bool active);

    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    std::shared_ptr<View> holder() const { return m_holder.lock(); }
    // True when an item lies inside `subtree` while the other (or `holder`) does not.
    bool involvesViewOutside(const View& holder, const View& subtree) const;

private:
    friend class View;
    friend class LayoutEngine;
    LayoutConstraint() = default;
    void changed();

    std::weak_ptr<View> m_first, m_second;
    Attribute m_firstAttribute = Attribute::NotAnAttribute, m_secondAttribute = Attribute::NotAnAttribute;
    Relation m_relation = Relation::Equal;
    double m_multiplier = 1, m_constant = 0;
    float m_priority = layout::Priority::Required;
    std::string m_identifier;
    std::weak_ptr<View> m_holder;
};

} // namespace ui
