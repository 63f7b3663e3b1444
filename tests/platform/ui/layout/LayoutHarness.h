/*
 * Turns parsed format constraints into solver expressions and reads the solved numbers back as
 * frames. Views must be added by name before a format or an attribute refers to them; after that,
 * constraints go through add, which passes them to the solver and remembers the accepted ones.
 * Reading a frame or the superview height first makes the solver write its values into the
 * variables, so results reflect the constraints added up to that point. The superview width can be
 * changed later without building the layout anew.
 */
#pragma once

// A minimal stand-in for the view layer: views are four variables (x, y,
// width, height) inside a superview at the origin with a fixed size, laid out
// left to right. Enough to turn parsed formats into solved frames.

#include "platform/ui/layout/Solver.h"
#include "platform/ui/layout/VisualFormat.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui::layout::testing {

struct Frame {
    double x, y, width, height;
};

class LayoutHarness {
public:
    // A negative height leaves the superview's height to its content, like a
    // box in a scrolling container: it only wishes, very weakly, to be 0 high.
    LayoutHarness(double superWidth, double superHeight)
        : m_superWidth("superWidth"), m_superHeight("superHeight"),
          m_superWidthConstraint(Expression(m_superWidth) - superWidth, Relation::Equal),
          m_superHeightConstraint(Expression(m_superHeight) - std::max(superHeight, 0.0), Relation::Equal,
                                  superHeight < 0 ? Priority::FittingSizeLevel : Priority::Required)
    {
        // These two go straight to the solver and not through add, so constraints() does not list
        // them.
        m_solver.addConstraint(m_superWidthConstraint);
        m_solver.addConstraint(m_superHeightConstraint);
    }

    void addView(const std::string& name)
    {
        m_views.emplace(name, ViewVars{Variable(name + ".x"), Variable(name + ".y"), Variable(name + ".w"),
                                       Variable(name + ".h")});
        // The names are kept a second time as a plain set because that is the form the parser
        // takes.
        m_names.insert(name);
        // Sizes are never negative.
        add(Constraint(Expression(m_views.at(name).w), Relation::GreaterThanOrEqual));
        add(Constraint(Expression(m_views.at(name).h), Relation::GreaterThanOrEqual));
    }

    // A label-like intrinsic size: hugging keeps it from growing, compression
    // resistance from shrinking.
    void setIntrinsicSize(const std::string& name, double width, double height, float hugging = 250,
                          float compression = 750, float verticalHugging = 250, float verticalCompression = 750)
    {
        // Throws std::out_of_range for a view that was not added.
        const ViewVars& v = m_views.at(name);
        // Each dimension gets two opposing inequalities, so growing and shrinking have separate
        // prices. With width 80 and the default priorities, a competing wish at 500 can stretch
        // the view beyond 80 but cannot squeeze it below.
        add(Constraint(Expression(v.w) - width, Relation::LessThanOrEqual, hugging));
        add(Constraint(Expression(v.w) - width, Relation::GreaterThanOrEqual, compression));
        add(Constraint(Expression(v.h) - height, Relation::LessThanOrEqual, verticalHugging));
        add(Constraint(Expression(v.h) - height, Relation::GreaterThanOrEqual, verticalCompression));
    }

    // Expresses an edge, size or centre through the four variables of a view. An attribute outside
    // the list throws, so callers with unchecked input have to filter first.
    Expression attribute(const std::string& item, Attribute attribute) const
    {
        if (item == "|") {
            switch (attribute) {
            case Attribute::Left:
            case Attribute::Leading:
            // The superview starts at the origin, so its leading and top edges are the constant 0
            // and its right edge equals its width.
            case Attribute::Top: return Expression(0.0);
            case Attribute::Right:
            case Attribute::Trailing:
            case Attribute::Width: return Expression(m_superWidth);
            case Attribute::Bottom:
            case Attribute::Height: return Expression(m_superHeight);
            case Attribute::CenterX: return Expression(m_superWidth) * 0.5;
            case Attribute::CenterY: return Expression(m_superHeight) * 0.5;
            default: throw std::invalid_argument("unsupported superview attribute");
            }
        }
        const ViewVars& v = m_views.at(item);
        switch (attribute) {
        case Attribute::Left:
        case Attribute::Leading: return Expression(v.x);
        case Attribute::Right:
        // Right edges and centres are sums and not variables of their own, so they cannot drift
        // apart from position and size.
        case Attribute::Trailing: return Expression(v.x) + Expression(v.w);
        case Attribute::Width: return Expression(v.w);
        case Attribute::CenterX: return Expression(v.x) + Expression(v.w) * 0.5;
        case Attribute::Top: return Expression(v.y);
        case Attribute::Bottom: return Expression(v.y) + Expression(v.h);
        case Attribute::Height: return Expression(v.h);
        case Attribute::CenterY: return Expression(v.y) + Expression(v.h) * 0.5;
        default: throw std::invalid_argument("unsupported attribute");
        }
    }

    // Moves everything to the left side, since a Constraint compares its expression with zero.
    // "b.left = a.right + 8" becomes b.x - (a.x + a.w) - 8 = 0.
    Constraint toConstraint(const FormatConstraint& c) const
    {
        Expression first = attribute(c.firstItem, c.firstAttribute);
        // Without a second item the constraint is against a constant only, and the multiplier has
        // nothing to scale.
        Expression second = c.secondItem.empty() ? Expression(0.0)
                                                 : attribute(c.secondItem, c.secondAttribute) * c.multiplier;
        return Constraint(first - second - c.constant, c.relation, c.priority);
    }

    // Parses and adds; returns the error text or "" on success.
    std::string addFormat(const std::string& format, uint32_t options = 0,
                          const std::map<std::string, double>& metrics = {})
    {
        // Only views added so far are known to the parser, so addView has to come before a format
        // that names them.
        auto parsed = parseVisualFormat(format, options, metrics, m_names);
        if (auto* error = std::get_if<FormatError>(&parsed))
            return error->message;
        // The results of add are not passed on: an empty return value means that the format was
        // parsed, not that the solver took each constraint.
        for (const FormatConstraint& c : std::get<std::vector<FormatConstraint>>(parsed))
            add(toConstraint(c));
        return "";
    }

    AddResult add(const Constraint& constraint)
    {
        AddResult result = m_solver.addConstraint(constraint);
        // Only accepted constraints are recorded, so a caller can expect the required ones in the
        // list to hold.
        if (result == AddResult::Added)
            m_constraints.push_back(constraint);
        return result;
    }

    // The stored expression is superWidth - width, so its constant is the negated width: 200 is
    // passed as -200.
    void setSuperWidth(double width) { m_solver.changeConstant(m_superWidthConstraint, -width); }

    // Fixes a view completely with four equalities, for tests that need a known reference to place
    // others against.
    void pin(const std::string& name, Frame f)
    {
        const ViewVars& v = m_views.at(name);
        add(Constraint(Expression(v.x) - f.x, Relation::Equal));
        add(Constraint(Expression(v.y) - f.y, Relation::Equal));
        add(Constraint(Expression(v.w) - f.width, Relation::Equal));
        add(Constraint(Expression(v.h) - f.height, Relation::Equal));
    }

    double superHeight()
    {
        // Solved values reach the variables only through this call; without it value() would
        // return what the last update left there.
        m_solver.updateVariables();
        return m_superHeight.value();
    }

    Frame frame(const std::string& name)
    {
        m_solver.updateVariables();
        const ViewVars& v = m_views.at(name);
        return Frame{v.x.value(), v.y.value(), v.w.value(), v.h.value()};
    }

    Solver& solver() { return m_solver; }
    const std::vector<Constraint>& constraints() const { return m_constraints; }

private:
    struct ViewVars {
        Variable x, y, w, h;
    };
    Solver m_solver;
    // Declared before the two constraints because members are initialised in this order and the
    // constraints are built from these variables.
    Variable m_superWidth, m_superHeight;
    // Kept as a member because changeConstant needs the very constraint that was added to the
    // solver.
    Constraint m_superWidthConstraint, m_superHeightConstraint;
    std::map<std::string, ViewVars> m_views;
    std::set<std::string> m_names;
    std::vector<Constraint> m_constraints;
};

} // namespace ui::layout::testing
