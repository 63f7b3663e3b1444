#pragma once

// An incremental Cassowary-style simplex solver for linear layout constraints.
//
// Priorities 1..999 are weak strengths: a higher priority dominates any number
// of lower ones (the errors are minimised level by level, highest first, so
// the domination is exact). Within one level the sum of the errors is
// minimised. Priority 1000 is required.
//
// Variables and constraints may be shared by several solvers; each solver finds
// the handles it placed first without a lookup. A moved-from solver may only be
// assigned to or destroyed.

#include "platform/ui/layout/LayoutTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui::layout {

// Where a solver keeps a variable or constraint: the solver's own bookkeeping,
// which spares it a lookup by handle for every term it meets.
struct SolverPlacement {
    uint64_t solver = 0; // 0: in no solver
    uint64_t index = 0;
};

// A handle with identity: copies refer to the same variable.
class Variable {
public:
    Variable();
    explicit Variable(std::string name);

    double value() const;
    const std::string& name() const;
    // Used by the solver to publish results; callers may seed a value too.
    void setValue(double value) const;

    bool operator==(const Variable& other) const { return m_data == other.m_data; }
    bool operator!=(const Variable& other) const { return m_data != other.m_data; }

    // Stable identity key (for hashing and ordering).
    const void* id() const { return m_data.get(); }

    SolverPlacement& placement() const { return m_data->placement; }

private:
    struct Data {
        std::string name;
        double value = 0;
        SolverPlacement placement;
    };
    std::shared_ptr<Data> m_data;
};

struct Term {
    Variable variable;
    double coefficient = 1.0;
};

class Expression {
public:
    Expression() = default;
    Expression(double constantValue) : constant(constantValue) {}
    Expression(const Variable& variable) : terms{Term{variable, 1.0}} {}
    Expression(const Term& term) : terms{term} {}
    Expression(std::vector<Term> termList, double constantValue = 0)
        : terms(std::move(termList)), constant(constantValue) {}

    // The value with the variables' current values.
    double value() const;

    std::vector<Term> terms;
    double constant = 0;
};

Expression operator+(Expression a, const Expression& b);
Expression operator-(Expression a, const Expression& b);
Expression operator-(Expression a);
Expression operator*(Expression a, double factor);
Expression operator*(double factor, Expression a);
Expression operator/(Expression a, double divisor);

// Means: expression RELATION 0. A handle with identity.
class Constraint {
public:
    Constraint();
    Constraint(Expression expression, Relation relation, float priority = Priority::Required);

    const Expression& expression() const;
    Relation relation() const;
    float priority() const;

    bool operator==(const Constraint& other) const { return m_data == other.m_data; }
    bool operator!=(const Constraint& other) const { return m_data != other.m_data; }
    const void* id() const { return m_data.get(); }

    SolverPlacement& placement() const { return m_data->placement; }

private:
    struct Data {
        Expression expression;
        Relation relation = Relation::Equal;
        float priority = Priority::Required;
        SolverPlacement placement;
    };
    std::shared_ptr<Data> m_data;
};

enum class AddResult { Added, Duplicate, UnsatisfiableRequired, BadPriority };

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;

    // Coefficients and constants beyond this magnitude (or not finite) are
    // refused: such a constraint cannot be met, whatever its priority.
    static constexpr double MaximumMagnitude = 1e12;

    // An unsatisfiable required constraint is not added; the solver stays as it was.
    // Priorities outside 1..1000 (or not a number) give BadPriority.
    AddResult addConstraint(const Constraint& constraint);
    bool removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;

    // Change the constant of a constraint already added (incremental, far cheaper
    // than rebuilding). Returns false if the constraint is unknown, or if it is
    // required and the new constant cannot be met (then nothing changes). The
    // handle itself keeps the constant it was made with.
    bool changeConstant(const Constraint& constraint, double newExpressionConstant);

    // Edit variables: priority 1..999 (a required edit is clamped to 999).
    void addEditVariable(const Variable& variable, float priority);
    void removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    // Ignored for a variable that is not an edit variable, or a value out of range.
    void suggestValue(const Variable& variable, double value);

    // Write solved values into Variable::value().
    void updateVariables();
    void reset();

    size_t constraintCount() const;

    // Sizes of the internal state, for tests and benchmarks: an empty solver
    // (everything removed) has all of them 0.
    struct Statistics {
        size_t constraints = 0;
        size_t editVariables = 0;
        size_t variables = 0;
        size_t rows = 0;
        size_t columns = 0;
        size_t levels = 0;
        size_t objectiveCells = 0;
        size_t cells = 0;         // in all rows
        size_t longestColumn = 0; // most rows sharing one parametric symbol
    };
    Statistics statistics() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui::layout

template <>
struct std::hash<ui::layout::Variable> {
    size_t operator()(const ui::layout::Variable& v) const noexcept { return std::hash<const void*>()(v.id()); }
};

template <>
struct std::hash<ui::layout::Constraint> {
    size_t operator()(const ui::layout::Constraint& c) const noexcept { return std::hash<const void*>()(c.id()); }
};
