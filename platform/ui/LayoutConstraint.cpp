/*
 * Builds linear constraints between view attributes, singly or from a visual format, and switches
 * them on and off. There is no separate active flag: a constraint is active while m_holder refers
 * to a live view, and setActive works by handing it to that view or taking it back. Edits to a
 * held constraint go through changed(), which marks the holder's layout engine dirty and asks for
 * a layout; without a holder they only alter the stored values.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace ui {

namespace {

// Climbs from `a` and returns the first view that `b` descends from, or null when the climb passes
// the root. A null `a` also gives null.
View* nearestCommonAncestor(View* a, View* b) {
    if (!b)
        return a ? (a->superview() ? a->superview().get() : a) : nullptr;
    for (View* v = a; v; v = v->superview().get())
        if (b->isDescendantOfView(v))
            return v;
    return nullptr;
}

} // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(const std::shared_ptr<View>& item1,
                                                                       Attribute attribute1, Relation relatedBy,
                                                                       const std::shared_ptr<View>& item2,
                                                                       Attribute attribute2, double multiplier,
                                                                       double constant) {
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint());
    c->m_first = item1;
    c->m_second = item2;
    c->m_firstAttribute = attribute1;
    // Without a second item its attribute is dropped, so a plain size such as width = 40 carries
    // no stray attribute.
    c->m_secondAttribute = item2 ? attribute2 : Attribute::NotAnAttribute;
    c->m_relation = relatedBy;
    // NaN or infinity would spoil the solver's expression, so neutral values replace them.
    c->m_multiplier = std::isfinite(multiplier) ? multiplier : 1;
    c->m_constant = std::isfinite(constant) ? constant : 0;
    return c;
}

std::variant<std::vector<std::shared_ptr<LayoutConstraint>>, layout::FormatError>
LayoutConstraint::tryConstraintsWithVisualFormat(const std::string& format, uint32_t options,
                                                 const MetricsDictionary& metrics, const ViewsDictionary& views) {
    // A set keeps the names sorted, so equal inputs give equal keys. Names with a null view are
    // left out.
    std::set<std::string> names;
    for (const auto& [name, view] : views)
        if (view)
            names.insert(name);
    // Views build their rows with the same few formats over and over: parse each once.
    std::string key = format;
    // The key holds all that the parser is given. Format "[a]", options 0, metric gap = 8 and view
    // a give "[a]", "0", "gap=8" and "a," with a zero byte between them. The view objects are not
    // in it: the parsed result only names them, so it serves other views of the same names.
    key += '\0';
    key += std::to_string(options);
    for (const auto& [name, value] : metrics) {
        char number[32];
        // 17 significant digits tell any two different finite doubles apart; fewer could let two
        // metrics share one parse.
        std::snprintf(number, sizeof number, "%.17g", value);
        key += '\0' + name + '=' + number;
    }
    key += '\0';
    for (const auto& name : names)
        key += name + ',';
    using Parsed = std::variant<std::vector<layout::FormatConstraint>, layout::FormatError>;
    // One cache per thread, so no lock is needed. Failed parses are kept too.
    thread_local std::map<std::string, Parsed> parsedFormats;
    auto known = parsedFormats.find(key);
    if (known == parsedFormats.end()) {
        // Bounds the memory by dropping the whole cache; `known` is set anew just below.
        if (parsedFormats.size() >= 256)
            parsedFormats.clear();
        known = parsedFormats.emplace(std::move(key), layout::parseVisualFormat(format, options, metrics, names)).first;
    }
    const Parsed& parsed = known->second;
    if (auto* error = std::get_if<layout::FormatError>(&parsed))
        return *error;
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    for (const auto& f : std::get<std::vector<layout::FormatConstraint>>(parsed)) {
        // "|" is the superview of the format's views.
        std::shared_ptr<View> superview;
        // The map runs in name order, so the first named view that has a superview decides.
        for (const auto& [name, view] : views)
            if (view && (superview = view->superview()))
                break;
        auto resolve = [&](const std::string& name) -> std::shared_ptr<View> {
            if (name.empty())
                return nullptr;
            if (name == "|")
                return superview;
            auto it = views.find(name);
            return it == views.end() ? nullptr : it->second;
        };
        auto first = resolve(f.firstItem), second = resolve(f.secondItem);
        // An empty second name is valid (a size); a name that resolves to nothing fails the whole
        // format.
        if (!first || (!f.secondItem.empty() && !second)) {
            return layout::FormatError{"a view of the format has no superview", format, 0};
        }
        auto c = constraintWithItem(first, f.firstAttribute, f.relation, second, f.secondAttribute, f.multiplier,
                                    f.constant);
        c->setPriority(f.priority);
        out.push_back(c);
    }
    return out;
}

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, uint32_t options, const MetricsDictionary& metrics, const ViewsDictionary& views) {
    auto result = tryConstraintsWithVisualFormat(format, options, metrics, views);
    if (auto* error = std::get_if<layout::FormatError>(&result)) {
        // The width argument pads the caret: position 4 puts it under the format's fifth
        // character.
        std::fprintf(stderr, "quillmark: unable to parse visual format: %s\n  %s\n  %*s^\n", error->message.c_str(),
                     error->format.c_str(), int(error->position), "");
        return {};
    }
    return std::get<0>(result);
}

// Results of setActive are ignored, so one failure does not stop the rest.
void LayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c)
            c->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c)
            c->setActive(false);
}

void LayoutConstraint::changed() {
    if (auto holder = m_holder.lock()) {
        holder->layoutEngine().setDirty();
        holder->setNeedsLayout();
    }
}

void LayoutConstraint::setConstant(double constant) {
    if (!std::isfinite(constant) || constant == m_constant)
        return;
    m_constant = constant;
    changed();
}

void LayoutConstraint::setPriority(float priority) {
    // Clamping comes before the comparison: 1500 on a constraint already at 1000 changes nothing
    // and causes no layout.
    priority = std::isfinite(priority) ? std::clamp(priority, 1.0f, 1000.0f) : layout::Priority::Required;
    if (priority == m_priority)
        return;
    m_priority = priority;
    changed();
}

bool LayoutConstraint::setActive(bool active) {
    if (!active) {
        // shared_from_this needs an owning shared_ptr, which constraintWithItem sets up.
        if (auto holder = m_holder.lock())
            holder->removeConstraint(shared_from_this());
        return true;
    }
    if (isActive())
        return true;
    auto first = firstItem(), second = secondItem();
    View* ancestor = first ? nearestCommonAncestor(first.get(), second.get()) : nullptr;
    if (!ancestor) {
        std::fprintf(stderr, "quillmark: cannot activate a constraint between views without a common ancestor\n");
        return false;
    }
    // A constraint on one view alone (a size) is held by that view.
    if (!second)
        ancestor = first.get();
    ancestor->addConstraint(shared_from_this());
    return true;
}

// The holder decides first: when it lies in `subtree` the answer is false. Otherwise one item
// inside is enough, even if both are. Expired items count as not inside.
bool LayoutConstraint::involvesViewOutside(const View& holder, const View& subtree) const {
    auto first = firstItem(), second = secondItem();
    bool firstIn = first && first->isDescendantOfView(&subtree);
    bool secondIn = second && second->isDescendantOfView(&subtree);
    bool holderIn = holder.isDescendantOfView(&subtree);
    if (holderIn)
        return false;
    return firstIn || secondIn;
}

} // namespace ui
