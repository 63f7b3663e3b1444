#pragma once

#include "platform/ui/Forward.h"
#include "platform/ui/layout/Solver.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace ui {

// The constraint solver of one view tree, kept by the tree's root view. Each layout
// pass brings the solver in line with the tree's active constraints (adding and
// removing only what changed, changing constants in place) and writes frames.
class LayoutEngine {
public:
    // Something changed that needs a solve.
    void setDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    // The tree's shape changed: constraint expressions between views are rebuilt.
    void hierarchyChanged() { m_rebuild = true, m_dirty = true; }
    // A view without a superview joined the tree: expressions already built stay true
    // (no view moved), and constraints that reached outside their holder are tried again.
    void subtreeAdded() { m_retryOutside = true, m_dirty = true; }

    // Solves and writes the frames of constraint-placed views under `root`.
    void solve(View& root);

    layout::Solver& solver() { return m_solver; }
    size_t constraintCount() const { return m_solver.constraintCount(); }

private:
    struct Entry {
        std::weak_ptr<LayoutConstraint> owner;
        layout::Constraint constraint;
        float priority = 0;
        double baseConstant = 0; // the expression's constant without the constraint's constant
        double lastConstant = 0;
        bool added = false;
        bool seen = false;
        bool outside = false; // refers to a view not inside its holder (yet)
    };
    // The implicit constraints of one view: automatic resizing (x, y, w, h) or intrinsic
    // size (hug w, resist w, hug h, resist h).
    struct Implicit {
        std::weak_ptr<View> view;
        bool translates = false;
        layout::Constraint c[4];
        bool active[4] = {};
        double value[4] = {};
        float priority[4] = {};
        bool seen = false;
    };
    void syncConstraint(const std::shared_ptr<LayoutConstraint>& constraint, View& holder);
    void syncImplicit(View& view);
    void setImplicit(Implicit& entry, int index, bool want, const layout::Variable* variable,
                     layout::Relation relation, double value, float priority);

    layout::Solver m_solver;
    std::unordered_map<const LayoutConstraint*, Entry> m_entries;
    std::unordered_map<const View*, Implicit> m_implicit;
    // Views referred to by a constraint in this pass carry the pass's mark.
    uint64_t m_pass = 0;
    void markReferenced(const View* view);
    bool isReferenced(const View& view) const;
    bool m_dirty = true;
    bool m_rebuild = false;
    bool m_retryOutside = false;
};

} // namespace ui
