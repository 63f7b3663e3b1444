#include "platform/ui/LayoutEngine.h"

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_set>

namespace ui {

using layout::Expression;
using layout::Relation;

namespace {

// The attribute of `view` as an expression in `holder`'s bounds space; none when
// `view` is not `holder` or inside it.
std::optional<Expression> attributeExpression(View& view, Attribute attribute, View& holder) {
    Expression left, top;
    const Expression width(view.widthVariable()), height(view.heightVariable());
    if (&view != &holder) {
        left = Expression(view.leftVariable());
        top = Expression(view.topVariable());
        View* p = view.superview().get();
        for (; p && p != &holder; p = p->superview().get()) {
            left = left + Expression(p->leftVariable()) - Expression(p->bounds().x());
            top = top + Expression(p->topVariable()) - Expression(p->bounds().y());
        }
        if (p != &holder)
            return std::nullopt;
    }
    const EdgeInsets& m = view.layoutMargins();
    switch (attribute) {
    case Attribute::Left:
    case Attribute::Leading:
        return left;
    case Attribute::Right:
    case Attribute::Trailing:
        return left + width;
    case Attribute::Top:
        return top;
    case Attribute::Bottom:
        return top + height;
    case Attribute::Width:
        return width;
    case Attribute::Height:
        return height;
    case Attribute::CenterX:
        return left + width * 0.5;
    case Attribute::CenterY:
        return top + height * 0.5;
    case Attribute::LeftMargin:
    case Attribute::LeadingMargin:
        return left + Expression(m.left);
    case Attribute::RightMargin:
    case Attribute::TrailingMargin:
        return left + width - Expression(m.right);
    case Attribute::TopMargin:
        return top + Expression(m.top);
    case Attribute::BottomMargin:
        return top + height - Expression(m.bottom);
    case Attribute::CenterXWithinMargins:
        return left + width * 0.5 + Expression((m.left - m.right) / 2);
    case Attribute::CenterYWithinMargins:
        return top + height * 0.5 + Expression((m.top - m.bottom) / 2);
    case Attribute::FirstBaseline:
        return top + Expression(view.firstBaselineOffsetFromTop());
    case Attribute::LastBaseline:
        return top + height - Expression(view.lastBaselineOffsetFromBottom());
    case Attribute::NotAnAttribute:
        return Expression(0.0);
    }
    return std::nullopt;
}

void collectTree(View& view, std::vector<View*>& out) {
    out.push_back(&view);
    for (const auto& sub : view.subviews())
        collectTree(*sub, out);
}

} // namespace

void LayoutEngine::syncConstraint(const std::shared_ptr<LayoutConstraint>& c, View& holder) {
    auto [it, fresh] = m_entries.try_emplace(c.get());
    Entry& entry = it->second;
    entry.seen = true;
    // A new constraint at the address of a destroyed one is not the same constraint.
    if (!fresh && entry.owner.lock() != c) {
        if (entry.added)
            m_solver.removeConstraint(entry.constraint);
        entry = Entry{};
        entry.seen = true;
        fresh = true;
    }
    const bool priorityChanged = !fresh && entry.priority != c->priority();
    if (!fresh && !priorityChanged) {
        if (entry.added && entry.lastConstant != c->constant()) {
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
    auto a = attributeExpression(*first, c->firstAttribute(), holder);
    std::optional<Expression> b = Expression(0.0);
    if (second)
        b = attributeExpression(*second, c->secondAttribute(), holder);
    if (!a || !b) {
        entry.outside = true;
        std::fprintf(stderr, "quillmark: a constraint refers to a view outside the view holding it; ignored\n");
        return;
    }
    Expression expression = *a - (*b * c->multiplier());
    entry.baseConstant = expression.constant;
    expression.constant -= c->constant();
    entry.lastConstant = c->constant();
    entry.constraint = layout::Constraint(expression, c->relation(), c->priority());
    auto result = m_solver.addConstraint(entry.constraint);
    entry.added = result == layout::AddResult::Added;
    if (result == layout::AddResult::UnsatisfiableRequired)
        std::fprintf(stderr, "quillmark: unable to satisfy a required constraint%s%s; it is left out\n",
                     c->identifier().empty() ? "" : " ", c->identifier().c_str());
    m_referenced.insert(first.get());
    if (second)
        m_referenced.insert(second.get());
    m_referenced.insert(&holder);
}

void LayoutEngine::setImplicit(Implicit& entry, int index, bool want, const Expression& expression,
                               Relation relation, double value, float priority) {
    if (entry.active[index] && (!want || entry.priority[index] != priority)) {
        m_solver.removeConstraint(entry.c[index]);
        entry.active[index] = false;
    }
    if (!want)
        return;
    if (entry.active[index]) {
        if (entry.value[index] != value && m_solver.changeConstant(entry.c[index], expression.constant - value))
            entry.value[index] = value;
        return;
    }
    Expression e = expression;
    e.constant -= value;
    entry.c[index] = layout::Constraint(e, relation, priority);
    entry.active[index] = m_solver.addConstraint(entry.c[index]) == layout::AddResult::Added;
    entry.value[index] = value;
    entry.priority[index] = priority;
}

void LayoutEngine::syncImplicit(View& view) {
    const bool translates = view.translatesAutoresizingMaskIntoConstraints();
    const bool referenced = m_referenced.count(&view) > 0;
    auto it = m_implicit.find(&view);
    if (it == m_implicit.end()) {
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
    if (entry.translates != translates) {
        for (int i = 0; i < 4; ++i)
            setImplicit(entry, i, false, {}, Relation::Equal, 0, 0);
        entry.translates = translates;
    }
    const float required = layout::Priority::Required;
    if (translates) {
        const Rect f = view.frame();
        setImplicit(entry, 0, referenced, Expression(view.leftVariable()), Relation::Equal, f.x(), required);
        setImplicit(entry, 1, referenced, Expression(view.topVariable()), Relation::Equal, f.y(), required);
        setImplicit(entry, 2, referenced, Expression(view.widthVariable()), Relation::Equal, f.width(), required);
        setImplicit(entry, 3, referenced, Expression(view.heightVariable()), Relation::Equal, f.height(), required);
        return;
    }
    const Size size = view.intrinsicContentSize();
    const bool hasWidth = size.width != NoIntrinsicMetric && std::isfinite(size.width) && size.width >= 0;
    const bool hasHeight = size.height != NoIntrinsicMetric && std::isfinite(size.height) && size.height >= 0;
    using Axis = LayoutConstraintAxis;
    setImplicit(entry, 0, hasWidth, Expression(view.widthVariable()), Relation::LessThanOrEqual, size.width,
                view.contentHuggingPriorityForAxis(Axis::Horizontal));
    setImplicit(entry, 1, hasWidth, Expression(view.widthVariable()), Relation::GreaterThanOrEqual, size.width,
                view.contentCompressionResistancePriorityForAxis(Axis::Horizontal));
    setImplicit(entry, 2, hasHeight, Expression(view.heightVariable()), Relation::LessThanOrEqual, size.height,
                view.contentHuggingPriorityForAxis(Axis::Vertical));
    setImplicit(entry, 3, hasHeight, Expression(view.heightVariable()), Relation::GreaterThanOrEqual, size.height,
                view.contentCompressionResistancePriorityForAxis(Axis::Vertical));
}

void LayoutEngine::solve(View& root) {
    m_dirty = false;
    if (m_rebuild) {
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
    m_referenced.clear();
    // Entries that stay keep their place in the referenced set.
    for (View* view : views)
        for (const auto& c : view->constraints()) {
            auto it = m_entries.find(c.get());
            if (it != m_entries.end()) {
                if (auto first = c->firstItem())
                    m_referenced.insert(first.get());
                if (auto second = c->secondItem())
                    m_referenced.insert(second.get());
                m_referenced.insert(view);
            }
        }
    // What left the tree leaves the solver before anything new comes in: a constraint
    // replaced by another (a new height for the same view) would otherwise conflict
    // with the one it replaces.
    for (View* view : views) {
        for (const auto& c : view->constraints()) {
            auto it = m_entries.find(c.get());
            if (it != m_entries.end() && it->second.owner.lock() == c)
                it->second.seen = true;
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
    for (View* view : views)
        for (const auto& c : view->constraints())
            syncConstraint(c, *view);
    for (View* view : views)
        syncImplicit(*view);
    if (m_entries.empty())
        return;
    m_solver.updateVariables();
    for (View* view : views) {
        if (view->translatesAutoresizingMaskIntoConstraints() || !view->superview())
            continue;
        if (!m_referenced.count(view) && !m_implicit.count(view))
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
