/*
 * Keeps a constraint solver in step with a view tree and writes the solved frames back to the
 * views. solve() flattens the tree, removes what has left it, then runs syncConstraint over the
 * explicit constraints and syncImplicit over the views. That order matters, because syncImplicit
 * reads the reference marks left earlier in the same pass. The two maps record what the solver was
 * given, keyed by address; weak pointers beside the keys reveal an address that has been reused.
 */
#include "platform/ui/LayoutEngine.h"

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace ui {

using layout::Expression;
using layout::Relation;

namespace {

// Adds `factor` times the attribute of `view`, in `holder`'s bounds space, to the
// terms and constant; false when `view` is not `holder` or inside it. Built in
// place: a layout pass makes thousands of these.
bool addAttribute(std::vector<layout::Term>& terms, double& constant, View& view, Attribute attribute, View& holder,
                  double factor) {
    if (attribute == Attribute::NotAnAttribute)
        return true;
    // The climb comes before any term is pushed, so a false return leaves the outputs untouched.
    // It also lets `edge` below walk up to the holder without a null check.
    View* v = &view;
    while (v && v != &holder)
        v = v->superviewPointer();
    if (!v)
        return false;
    auto add = [&](const layout::Variable& variable, double c) { terms.push_back(layout::Term{variable, c * factor}); };
    // The view's left or top edge, through every superview up to the holder (whose
    // own bounds start at 0).
    auto edge = [&](bool horizontal) {
        // A view's left and top are relative to its superview's bounds space, so each superview on
        // the way adds its own edge and takes off its bounds origin. A view at left 10, in a panel
        // at left 20 whose bounds start at x 5, has its edge at 10 + 20 - 5 = 25. For the holder
        // itself the loop does not run and the edge is 0.
        for (View* p = &view; p != &holder; p = p->superviewPointer()) {
            add(horizontal ? p->leftVariable() : p->topVariable(), 1);
            if (p != &view)
                constant -= factor * (horizontal ? p->bounds().x() : p->bounds().y());
        }
    };
    auto leftEdge = [&]() { edge(true); };
    auto topEdge = [&]() { edge(false); };
    // Margins, like bounds origins and baseline offsets, enter as plain numbers and not as solver
    // variables. A new value reaches an expression only when that expression is built again.
    const EdgeInsets& m = view.layoutMargins();
    switch (attribute) {
    case Attribute::Left:
    // Leading is treated as Left and Trailing as Right, whatever the text direction.
    case Attribute::Leading:
        leftEdge();
        break;
    case Attribute::Right:
    case Attribute::Trailing:
        leftEdge();
        add(view.widthVariable(), 1);
        break;
    case Attribute::Top:
        topEdge();
        break;
    case Attribute::Bottom:
        topEdge();
        add(view.heightVariable(), 1);
        break;
    case Attribute::Width:
        add(view.widthVariable(), 1);
        break;
    case Attribute::Height:
        add(view.heightVariable(), 1);
        break;
    case Attribute::CenterX:
        leftEdge();
        add(view.widthVariable(), 0.5);
        break;
    case Attribute::CenterY:
        topEdge();
        add(view.heightVariable(), 0.5);
        break;
    case Attribute::LeftMargin:
    case Attribute::LeadingMargin:
        leftEdge();
        constant += factor * m.left;
        break;
    case Attribute::RightMargin:
    case Attribute::TrailingMargin:
        leftEdge();
        add(view.widthVariable(), 1);
        constant -= factor * m.right;
        break;
    case Attribute::TopMargin:
        topEdge();
        constant += factor * m.top;
        break;
    case Attribute::BottomMargin:
        topEdge();
        add(view.heightVariable(), 1);
        constant -= factor * m.bottom;
        break;
    case Attribute::CenterXWithinMargins:
        leftEdge();
        add(view.widthVariable(), 0.5);
        // With width 100 and margins 20 and 10 the middle of 20 ... 90 is 55, which is 50 + (20 -
        // 10) / 2.
        constant += factor * (m.left - m.right) / 2;
        break;
    case Attribute::CenterYWithinMargins:
        topEdge();
        add(view.heightVariable(), 0.5);
        constant += factor * (m.top - m.bottom) / 2;
        break;
    case Attribute::FirstBaseline:
        topEdge();
        constant += factor * view.firstBaselineOffsetFromTop();
        break;
    case Attribute::LastBaseline:
        topEdge();
        add(view.heightVariable(), 1);
        constant -= factor * view.lastBaselineOffsetFromBottom();
        break;
    case Attribute::NotAnAttribute:
        break;
    }
    return true;
}

// Parents come before their children, so solve() also writes outer frames before inner ones.
void collectTree(View& view, std::vector<View*>& out) {
    out.push_back(&view);
    for (const auto& sub : view.subviews())
        collectTree(*sub, out);
}

} // namespace

void LayoutEngine::markReferenced(const View* view) { const_cast<View*>(view)->m_referencedInPass = m_pass; }

bool LayoutEngine::isReferenced(const View& view) const { return view.m_referencedInPass == m_pass; }

// Brings one constraint's entry up to date in one of three ways: a new constraint is built and
// added, a changed constant is altered in place, and a changed priority takes the constraint out
// and builds it again.
void LayoutEngine::syncConstraint(const std::shared_ptr<LayoutConstraint>& c, View& holder) {
    auto [it, fresh] = m_entries.try_emplace(c.get());
    Entry& entry = it->second;
    entry.seen = true;
    // A new constraint at the address of a destroyed one is not the same constraint.
    if (!fresh && entry.owner.lock() != c) {
        // This must precede the reset below, which discards the constraint the solver needs for
        // the removal.
        if (entry.added)
            m_solver.removeConstraint(entry.constraint);
        entry = Entry{};
        entry.seen = true;
        fresh = true;
    }
    const bool priorityChanged = !fresh && entry.priority != c->priority();
    // An entry that was refused or lies outside also ends here while its priority stays the same,
    // so its message is not printed again in every pass.
    if (!fresh && !priorityChanged) {
        if (entry.added && entry.lastConstant != c->constant()) {
            // The constraint's constant sits on the left side with its sign turned: going from 8
            // to 12 with a base of 0 moves the expression's constant from -8 to -12. lastConstant
            // follows only on success, so a failed change is tried again in the next pass.
            if (m_solver.changeConstant(entry.constraint, entry.baseConstant - c->constant()))
                entry.lastConstant = c->constant();
        }
        return;
    }
    if (entry.added)
        m_solver.removeConstraint(entry.constraint);
    entry.owner = c;
    entry.added = false;
    entry.priority = c->priority();
    auto first = c->firstItem();
    auto second = c->secondItem();
    if (!first)
        return;
    // first - multiplier * second - constant, relation 0
    std::vector<layout::Term> terms;
    terms.reserve(6);
    double constant = 0;
    bool inside = addAttribute(terms, constant, *first, c->firstAttribute(), holder, 1.0);
    // The negative factor brings the second item to the left side. For a.left = 2 * b.width + 10,
    // with `a` directly in the holder, the terms are a.left and -2 * b.width, and the constant
    // ends as 0 - 10.
    if (inside && second)
        inside = addAttribute(terms, constant, *second, c->secondAttribute(), holder, -c->multiplier());
    if (!inside) {
        // solve() drops entries with this flag after subtreeAdded(), which makes the constraint
        // count as new.
        entry.outside = true;
        std::fprintf(stderr, "quillmark: a constraint refers to a view outside the view holding it; ignored\n");
        return;
    }
    entry.baseConstant = constant;
    entry.lastConstant = c->constant();
    entry.constraint = layout::Constraint(Expression(std::move(terms), constant - c->constant()), c->relation(),
                                          c->priority());
    auto result = m_solver.addConstraint(entry.constraint);
    entry.added = result == layout::AddResult::Added;
    if (result == layout::AddResult::UnsatisfiableRequired)
        std::fprintf(stderr, "quillmark: unable to satisfy a required constraint%s%s; it is left out\n",
                     c->identifier().empty() ? "" : " ", c->identifier().c_str());
    // Marks the views of an entry built in this pass; entries that were kept got their marks in
    // solve(). syncImplicit relies on both to know which frames the solver must be told.
    markReferenced(first.get());
    if (second)
        markReferenced(second.get());
    markReferenced(&holder);
}

// Brings one of a view's four slots to the wanted state. A new value is changed in place, while a
// new priority needs removal and a fresh add. `variable` may be null only when `want` is false.
// The form is variable - value against 0, so a width of 120 is stored with constant -120.
void LayoutEngine::setImplicit(Implicit& entry, int index, bool want, const layout::Variable* variable,
                               Relation relation, double value, float priority) {
    if (entry.active[index] && (!want || entry.priority[index] != priority)) {
        m_solver.removeConstraint(entry.c[index]);
        entry.active[index] = false;
    }
    if (!want)
        return;
    if (entry.active[index]) {
        if (entry.value[index] != value && m_solver.changeConstant(entry.c[index], -value))
            entry.value[index] = value;
        return;
    }
    entry.c[index] = layout::Constraint(Expression({layout::Term{*variable, 1.0}}, -value), relation, priority);
    entry.active[index] = m_solver.addConstraint(entry.c[index]) == layout::AddResult::Added;
    entry.value[index] = value;
    entry.priority[index] = priority;
}

// Gives the solver what a view implies without explicit constraints. A view placed by its
// autoresizing mask has its current frame pinned, but only while some constraint refers to it; any
// other view contributes its intrinsic size.
void LayoutEngine::syncImplicit(View& view) {
    const bool translates = view.translatesAutoresizingMaskIntoConstraints();
    const bool referenced = isReferenced(view);
    auto it = m_implicit.find(&view);
    if (it == m_implicit.end()) {
        // Nothing to pin and nothing recorded. A view that already has an entry goes on, so that
        // its old pins are taken out.
        if (translates && !referenced)
            return;
        it = m_implicit.emplace(&view, Implicit{}).first;
        it->second.view = view.weak_from_this();
    }
    if (it->second.view.lock().get() != &view) {
        // A view made at the address of a destroyed one: start afresh.
        for (int i = 0; i < 4; ++i)
            if (it->second.active[i])
                m_solver.removeConstraint(it->second.c[i]);
        it->second = Implicit{};
        it->second.view = view.weak_from_this();
    }
    Implicit& entry = it->second;
    entry.seen = true;
    // The slots change meaning with the mode: slot 0 is "left equals" in one and "width at most"
    // in the other. setImplicit compares only priority and value, not the variable, so they must
    // be emptied before reuse.
    if (entry.translates != translates) {
        for (int i = 0; i < 4; ++i)
            setImplicit(entry, i, false, nullptr, Relation::Equal, 0, 0);
        entry.translates = translates;
    }
    const float required = layout::Priority::Required;
    if (translates) {
        const Rect f = view.frame();
        setImplicit(entry, 0, referenced, &view.leftVariable(), Relation::Equal, f.x(), required);
        setImplicit(entry, 1, referenced, &view.topVariable(), Relation::Equal, f.y(), required);
        setImplicit(entry, 2, referenced, &view.widthVariable(), Relation::Equal, f.width(), required);
        setImplicit(entry, 3, referenced, &view.heightVariable(), Relation::Equal, f.height(), required);
        return;
    }
    const Size size = view.intrinsicContentSize();
    // Each axis is judged alone, so a view may have only an intrinsic height. Zero is a valid size
    // and does get constraints.
    const bool hasWidth = size.width != NoIntrinsicMetric && std::isfinite(size.width) && size.width >= 0;
    const bool hasHeight = size.height != NoIntrinsicMetric && std::isfinite(size.height) && size.height >= 0;
    using Axis = LayoutConstraintAxis;
    // Hugging is an upper bound and compression resistance a lower one. With width 80, hugging 250
    // and resistance 750, both hold at 80; stretching to 100 breaks only the one at 250, shrinking
    // to 60 the one at 750.
    setImplicit(entry, 0, hasWidth, &view.widthVariable(), Relation::LessThanOrEqual, size.width,
                view.contentHuggingPriorityForAxis(Axis::Horizontal));
    setImplicit(entry, 1, hasWidth, &view.widthVariable(), Relation::GreaterThanOrEqual, size.width,
                view.contentCompressionResistancePriorityForAxis(Axis::Horizontal));
    setImplicit(entry, 2, hasHeight, &view.heightVariable(), Relation::LessThanOrEqual, size.height,
                view.contentHuggingPriorityForAxis(Axis::Vertical));
    setImplicit(entry, 3, hasHeight, &view.heightVariable(), Relation::GreaterThanOrEqual, size.height,
                view.contentCompressionResistancePriorityForAxis(Axis::Vertical));
}

void LayoutEngine::solve(View& root) {
    // Cleared at the start, so a setDirty() made during the pass still counts for the next one.
    m_dirty = false;
    if (m_rebuild) {
        // Solver and maps are emptied together, since the `added` and `active` flags describe what
        // the solver holds.
        m_solver.reset();
        m_entries.clear();
        m_implicit.clear();
        m_rebuild = false;
    } else if (m_retryOutside) {
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.outside ? m_entries.erase(it) : std::next(it);
    }
    m_retryOutside = false;
    std::vector<View*> views;
    collectTree(root, views);
    for (auto& [key, entry] : m_entries)
        entry.seen = false;
    for (auto& [key, entry] : m_implicit)
        entry.seen = false;
    // A new mark for this pass, unlike any other engine's, stands for clearing the set.
    static std::atomic<uint64_t> passes{0};
    m_pass = ++passes;
    // Entries that stay are seen and keep their views referenced. What left the tree
    // leaves the solver before anything new comes in: a constraint replaced by another
    // (a new height for the same view) would otherwise conflict with the one it replaces.
    for (View* view : views) {
        for (const auto& c : view->constraints()) {
            auto it = m_entries.find(c.get());
            // An entry whose address now belongs to another constraint is left unseen, so the
            // sweep below removes it.
            if (it == m_entries.end() || it->second.owner.lock() != c)
                continue;
            it->second.seen = true;
            if (auto first = c->firstItem())
                markReferenced(first.get());
            if (auto second = c->secondItem())
                markReferenced(second.get());
            markReferenced(view);
        }
        auto it = m_implicit.find(view);
        if (it != m_implicit.end() && it->second.view.lock().get() == view)
            it->second.seen = true;
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.seen) {
            if (it->second.added)
                m_solver.removeConstraint(it->second.constraint);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_implicit.begin(); it != m_implicit.end();) {
        if (!it->second.seen) {
            for (int i = 0; i < 4; ++i)
                if (it->second.active[i])
                    m_solver.removeConstraint(it->second.c[i]);
            it = m_implicit.erase(it);
        } else {
            ++it;
        }
    }
    // All explicit constraints go first, over the whole tree: one held by a later view may refer
    // to an earlier view, whose marks must be complete before syncImplicit looks at them.
    for (View* view : views)
        for (const auto& c : view->constraints())
            syncConstraint(c, *view);
    for (View* view : views)
        syncImplicit(*view);
    // Without explicit constraints no frame is written, even if intrinsic sizes are in the solver.
    if (m_entries.empty())
        return;
    m_solver.updateVariables();
    for (View* view : views) {
        // The root and views placed by their mask keep the frames they have; for the solver those
        // are input.
        if (view->translatesAutoresizingMaskIntoConstraints() || !view->superview())
            continue;
        if (!isReferenced(*view) && !m_implicit.count(view))
            continue;
        auto clean = [](double v) {
            // Solver noise (1e-12) would make frames differ from the values asked for.
            double r = std::round(v * 1e6) / 1e6;
            return std::isfinite(r) ? r : 0.0;
        };
        view->setFrame({clean(view->leftVariable().value()), clean(view->topVariable().value()),
                        clean(view->widthVariable().value()), clean(view->heightVariable().value())});
    }
}

} // namespace ui
