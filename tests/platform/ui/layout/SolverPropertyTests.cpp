// Random systems over three variables, checked after every operation: required
// constraints hold, and the weighted errors (highest priority first) equal the
// optimum found by brute force over the vertices of the constraint arrangement.

#include "platform/ui/layout/Solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <random>

using namespace ui::layout;

namespace {

constexpr int N = 3;
using Point = std::array<double, N>;

// Mirrors one constraint as the expression a·p + c compared with zero: x >= 10 on the first
// variable is a = {1, 0, 0}, c = -10 and GreaterThanOrEqual. This lets the tests evaluate
// constraints without asking the solver.
struct Plain {
    std::array<double, N> a{}; // coefficients
    double c = 0;
    Relation relation = Relation::Equal;
    float priority = Priority::Required;

    double at(const Point& p) const { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + c; }
    // Returns how far p misses the constraint, and zero when it holds. For x - 10 >= 0 at x = 4, e
    // is -6 and the violation is 6; at x = 12 it is 0.
    double violation(const Point& p) const
    {
        double e = at(p);
        switch (relation) {
        case Relation::Equal: return std::fabs(e);
        case Relation::GreaterThanOrEqual: return std::max(0.0, -e);
        case Relation::LessThanOrEqual: return std::max(0.0, e);
        }
        return 0;
    }
};

using Objective = std::map<float, double, std::greater<>>; // priority -> summed error

// Creates an entry for each wish priority present, even when its error is zero. Two objectives
// taken from the same system therefore have the same keys, which compare depends on.
Objective objectiveAt(const std::vector<Plain>& system, const Point& p)
{
    Objective o;
    for (const Plain& c : system)
        if (c.priority < Priority::Required)
            o[c.priority] += c.violation(p);
    return o;
}

// Wishes are ignored here. The absolute slack of 1e-6 absorbs rounding in solve3, whose vertices
// may land slightly off their planes.
bool feasible(const std::vector<Plain>& system, const Point& p)
{
    for (const Plain& c : system)
        if (c.priority >= Priority::Required && c.violation(p) > 1e-6)
            return false;
    return true;
}

// -1, 0, 1 with a tolerance.
int compare(const Objective& a, const Objective& b)
{
    // Both maps must hold the same priorities, since ib advances in step with ia and is not tested
    // against its own end. The strongest priority comes first, so the first level that differs
    // decides.
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        // The tolerance grows with the error: against 0 it is 1e-6, against 100 about 1e-4.
        double tolerance = 1e-6 * (1 + std::fabs(ib->second));
        if (ia->second < ib->second - tolerance)
            return -1;
        if (ia->second > ib->second + tolerance)
            return 1;
    }
    return 0;
}

// Intersects three planes by Gauss-Jordan elimination, treating each constraint as an equality
// whatever its relation. An empty result means the planes have no single common point, for example
// when two are parallel.
std::optional<Point> solve3(const std::array<const Plain*, N>& planes)
{
    double m[N][N + 1];
    for (int r = 0; r < N; ++r) {
        for (int k = 0; k < N; ++k)
            m[r][k] = planes[r]->a[k];
        // The constant moves to the right-hand side: a·p + c = 0 becomes a·p = -c.
        m[r][N] = -planes[r]->c;
    }
    for (int col = 0; col < N; ++col) {
        int pivot = col;
        for (int r = col + 1; r < N; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        // No remaining row has a usable entry, so the planes are dependent within rounding. A
        // constraint whose coefficients cancelled to zero ends here as well.
        if (std::fabs(m[pivot][col]) < 1e-9)
            return std::nullopt;
        std::swap(m[col], m[pivot]);
        // Clearing the rows above as well as below leaves a diagonal matrix, so each coordinate is
        // a single division at the end.
        for (int r = 0; r < N; ++r) {
            if (r == col)
                continue;
            double f = m[r][col] / m[col][col];
            for (int k = col; k <= N; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    Point p;
    for (int r = 0; r < N; ++r)
        p[r] = m[r][N] / m[r][r];
    return p;
}

// The lexicographic optimum lies on a vertex of the arrangement of all the
// constraints' hyperplanes (the weak pins make that arrangement full rank).
std::optional<Objective> bruteForceOptimum(const std::vector<Plain>& system)
{
    // Stays empty when no vertex is feasible, which the callers read as required constraints that
    // contradict each other.
    std::optional<Objective> best;
    const size_t n = system.size();
    // Tries each unordered triple once. With up to 12 tracked constraints and 3 edits there are 15
    // planes, or 455 triples, few enough to repeat after each step.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                auto p = solve3({&system[i], &system[j], &system[k]});
                if (!p || !feasible(system, *p))
                    continue;
                Objective o = objectiveAt(system, *p);
                if (!best || compare(o, *best) < 0)
                    best = o;
            }
    return best;
}

struct Tracked {
    Constraint handle;
    Plain plain;
};

// Drives a Solver with random operations and keeps a parallel record in m_tracked and the edit
// arrays. The first N tracked entries are the pins, which step skips when it picks an entry.
// m_tracked changes only when the solver accepted the operation; otherwise check would judge the
// solver by a different system.
class RandomSystem {
public:
    explicit RandomSystem(unsigned seed) : m_random(seed)
    {
        for (int i = 0; i < N; ++i) {
            m_vars[i] = Variable(std::string{'v', char('0' + i)});
            Plain pin;
            pin.a[i] = 1;
            // A draw of 7 gives v - 7 = 0. Priority 1 is below the others generated here, so a pin
            // settles its variable only where nothing stronger does.
            pin.c = -pick(-20, 20);
            pin.priority = 1;
            add(pin);
        }
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }

    // Leaves out zero coefficients. If two terms cancelled, the expression is a bare constant,
    // such as 5 <= 0, which has to be refused when required.
    Constraint toConstraint(const Plain& p)
    {
        Expression e(p.c);
        for (int i = 0; i < N; ++i)
            if (p.a[i] != 0)
                e.terms.push_back(Term{m_vars[i], p.a[i]});
        return Constraint(e, p.relation, p.priority);
    }

    void add(const Plain& p)
    {
        Constraint handle = toConstraint(p);
        // The candidate system and the current values are taken before the call, because a refusal
        // is judged against both.
        std::vector<Plain> with = plainSystem();
        with.push_back(p);
        Point before = values();
        AddResult result = m_solver.addConstraint(handle);
        if (result == AddResult::Added) {
            m_tracked.push_back({handle, p});
        } else {
            // The handle is new and its priority in range, so no other refusal can be right, and a
            // wish must not be refused at all.
            ASSERT_EQ(result, AddResult::UnsatisfiableRequired);
            ASSERT_GE(p.priority, Priority::Required);
            EXPECT_FALSE(bruteForceOptimum(with)) << "a satisfiable required constraint was refused";
            expectUnchanged(before);
        }
    }

    Plain randomPlain()
    {
        static const int coefficients[] = {-2, -1, 1, 2};
        static const float priorities[] = {1000, 1000, 1000, 750, 500, 250};
        static const Relation relations[] = {Relation::Equal, Relation::LessThanOrEqual,
                                             Relation::GreaterThanOrEqual};
        Plain p;
        int terms = pick(1, 2);
        // Both terms may pick the same variable and are then summed: 2 and -1 give 1, while 2 and
        // -2 leave no variable.
        for (int t = 0; t < terms; ++t)
            p.a[pick(0, N - 1)] += coefficients[pick(0, 3)];
        p.c = pick(-30, 30);
        p.relation = relations[pick(0, 2)];
        p.priority = priorities[pick(0, 5)];
        return p;
    }

    void step()
    {
        // The rolls give 55 adds, 20 removals, 15 constant changes and 10 edits in a hundred. A
        // full system of 12 turns an add into a removal, and with nothing but pins left, removals
        // and changes fall through to the edit branch.
        int op = pick(0, 99);
        size_t removable = m_tracked.size() - N; // the pins stay until the end
        if (op < 55 && m_tracked.size() < 12) {
            add(randomPlain());
        } else if (op < 75 && removable > 0) {
            size_t index = N + pick(0, int(removable) - 1);
            ASSERT_TRUE(m_solver.removeConstraint(m_tracked[index].handle));
            m_tracked.erase(m_tracked.begin() + long(index));
        } else if (op < 90 && removable > 0) {
            size_t index = N + pick(0, int(removable) - 1);
            Tracked& t = m_tracked[index];
            double newConstant = pick(-30, 30);
            // Constraint::expression() keeps the original; the solver tracks the current one.
            Plain changed = t.plain;
            changed.c = newConstant;
            std::vector<Plain> with = plainSystem();
            with[index] = changed;
            // The expected answer is worked out before the solver is called: the change should be
            // accepted exactly when some point meets the required constraints with the new
            // constant.
            bool feasibleChange = bruteForceOptimum(with).has_value();
            Point before = values();
            bool ok = m_solver.changeConstant(t.handle, newConstant);
            if (!ok)
                expectUnchanged(before);
            // Moving a wish's constant cannot make the required constraints contradictory, so a
            // refusal would be wrong.
            if (t.plain.priority < Priority::Required) {
                ASSERT_TRUE(ok);
            }
            ASSERT_EQ(ok, feasibleChange);
            if (ok)
                t.plain = changed;
        } else {
            int i = pick(0, N - 1);
            if (m_solver.hasEditVariable(m_vars[i]) && pick(0, 3) == 0) {
                m_solver.removeEditVariable(m_vars[i]);
                return;
            }
            if (!m_solver.hasEditVariable(m_vars[i])) {
                // Gives 300, 600 or 900, which fall between the constraint levels 250, 500, 750
                // and 1000, so edits and random constraints interleave without sharing a level.
                m_editPriority[i] = float(pick(1, 3) * 300);
                // The variable must hold the current solution before the edit is added, because
                // its value is recorded below as the edit's first target.
                m_solver.updateVariables();
                m_solver.addEditVariable(m_vars[i], m_editPriority[i]);
                m_editValue[i] = m_vars[i].value(); // an edit starts where the variable is
                ASSERT_TRUE(m_solver.hasEditVariable(m_vars[i]));
                check("after adding an edit variable");
                // A failed ASSERT inside check returns from check alone, so the failure has to be
                // tested for here to stop the step.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            m_editValue[i] = pick(-40, 40);
            m_solver.suggestValue(m_vars[i], m_editValue[i]);
        }
    }

    // Until updateVariables runs, the variables still hold an earlier solution.
    Point values()
    {
        m_solver.updateVariables();
        return {m_vars[0].value(), m_vars[1].value(), m_vars[2].value()};
    }

    // A refused change leaves even a non-unique solution where it was.
    void expectUnchanged(const Point& before)
    {
        Point after = values();
        for (int i = 0; i < N; ++i)
            EXPECT_NEAR(after[i], before[i], 1e-7) << "variable " << i << " moved after a refused change";
    }

    // Tracked constraints come first, in the order of m_tracked, so an index into one is valid in
    // the other; step relies on this when it swaps in a changed constant. Active edits follow as
    // equalities: a suggestion of 12 at priority 600 becomes v - 12 = 0 at 600.
    std::vector<Plain> plainSystem() const
    {
        std::vector<Plain> system;
        for (const Tracked& t : m_tracked)
            system.push_back(t.plain);
        for (int i = 0; i < N; ++i) {
            if (!m_solver.hasEditVariable(m_vars[i]))
                continue;
            Plain edit;
            edit.a[i] = 1;
            edit.c = -m_editValue[i];
            edit.priority = m_editPriority[i];
            system.push_back(edit);
        }
        return system;
    }

    void check(const std::string& where)
    {
        m_solver.updateVariables();
        Point p = {m_vars[0].value(), m_vars[1].value(), m_vars[2].value()};
        std::vector<Plain> system = plainSystem();
        // Feasibility is asserted first, because a point that breaks a required constraint could
        // score better than the true optimum.
        for (const Plain& c : system)
            if (c.priority >= Priority::Required) {
                ASSERT_LE(c.violation(p), 1e-6) << where;
            }
        auto optimum = bruteForceOptimum(system);
        ASSERT_TRUE(optimum) << where;
        // Errors are compared instead of positions, since several points may be equally good.
        ASSERT_EQ(compare(objectiveAt(system, p), *optimum), 0) << where;
    }

    // Edits are removed without asking whether they exist, so removing an absent one has to be
    // harmless. The constraints, pins included, then go in random order.
    void removeAll()
    {
        for (int i = 0; i < N; ++i)
            m_solver.removeEditVariable(m_vars[i]);
        while (!m_tracked.empty()) {
            size_t index = pick(0, int(m_tracked.size()) - 1);
            ASSERT_TRUE(m_solver.removeConstraint(m_tracked[index].handle));
            m_tracked.erase(m_tracked.begin() + long(index));
        }
    }

    Solver m_solver;
    std::array<Variable, N> m_vars;
    // Entries in the two edit arrays mean something only while the solver reports an edit for that
    // variable; plainSystem checks this before reading them.
    std::array<float, N> m_editPriority{};
    std::array<double, N> m_editValue{};
    std::vector<Tracked> m_tracked;
    std::mt19937 m_random;
};

} // namespace

TEST(SolverProperty, RandomSystemsStayFeasibleAndOptimal)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSystem system(seed);
        for (int step = 0; step < 40; ++step) {
            system.step();
            if (::testing::Test::HasFatalFailure())
                return;
            system.check("after step " + std::to_string(step));
            if (::testing::Test::HasFatalFailure())
                return;
        }
        system.removeAll();
        auto s = system.m_solver.statistics();
        EXPECT_EQ(s.rows + s.columns + s.variables + s.levels + s.objectiveCells + s.constraints, 0u)
            << "rows " << s.rows << " columns " << s.columns << " variables " << s.variables;
    }
}

// The same operations give the same answer every time, and a solver that has
// been emptied behaves like a new one.
TEST(SolverProperty, DeterministicAndReusable)
{
    // The same seed replays the same draws, so two calls differ only in the solver's past and in
    // the variable objects.
    auto run = [](Solver& solver, std::array<Variable, N>& vars, unsigned seed) {
        std::mt19937 random(seed);
        std::vector<Constraint> added;
        for (int i = 0; i < 30; ++i) {
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
            Expression e(double(pick(-20, 20)));
            e.terms.push_back(Term{vars[pick(0, N - 1)], double(pick(1, 2))});
            e.terms.push_back(Term{vars[pick(0, N - 1)], -double(pick(1, 2))});
            // The cast relies on the Relation enumerators being numbered -1, 0 and 1. About half
            // the constraints are required, and those that conflict are dropped.
            Constraint c(e, Relation(pick(-1, 1)), pick(0, 1) ? 1000.0f : float(pick(1, 999)));
            if (solver.addConstraint(c) == AddResult::Added)
                added.push_back(c);
        }
        for (int i = 0; i < N; ++i)
            solver.addConstraint(Constraint(Expression(vars[i]) - 3.0 * i, Relation::Equal, 1));
        solver.updateVariables();
        return added;
    };
    // The reused solver first works through a different seed, so reset has real state to clear
    // before the run that is compared.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Solver reused;
        std::array<Variable, N> a{Variable("a0"), Variable("a1"), Variable("a2")};
        std::array<Variable, N> b{Variable("b0"), Variable("b1"), Variable("b2")};
        run(reused, a, seed + 1000);
        reused.reset();
        run(reused, a, seed);
        Solver fresh;
        run(fresh, b, seed);
        // Exact equality needs both runs to take the same arithmetic path; a tolerance would hide
        // a difference in the order of work.
        for (int i = 0; i < N; ++i)
            EXPECT_EQ(a[i].value(), b[i].value()) << "seed " << seed << " variable " << i;
    }
}

// Larger systems than brute force can check: the incremental solver, after a
// long history of changes, must reach the same weighted errors as a new solver
// given only the constraints that are left.
TEST(SolverProperty, IncrementalHistoryMatchesAFreshSolve)
{
    constexpr int Vars = 10;
    // The terms and constant here are the current ones and are what both solvers are judged by;
    // the handle addresses the entry in the long-lived solver.
    struct Item {
        Constraint handle;
        std::vector<std::pair<int, double>> terms;
        double constant;
        Relation relation;
        float priority;
    };
    // Reads the values stored in vars, so their solver must have run updateVariables first.
    auto violation = [](const Item& item, const std::vector<Variable>& vars) {
        double e = item.constant;
        for (auto [index, coefficient] : item.terms)
            e += coefficient * vars[index].value();
        return item.relation == Relation::Equal                ? std::fabs(e)
               : item.relation == Relation::GreaterThanOrEqual ? std::max(0.0, -e)
                                                               : std::max(0.0, e);
    };
    // Taking the variables as a parameter lets one item be built for both solvers without either
    // overwriting the other's values.
    auto make = [](const Item& item, const std::vector<Variable>& vars) {
        Expression e(item.constant);
        for (auto [index, coefficient] : item.terms)
            e.terms.push_back(Term{vars[index], coefficient});
        return Constraint(e, item.relation, item.priority);
    };
    auto objective = [&](const std::vector<Item>& items, const std::vector<Variable>& vars) {
        Objective o;
        for (const Item& item : items)
            if (item.priority < Priority::Required)
                o[item.priority] += violation(item, vars);
        return o;
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed * 7919);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        std::vector<Variable> vars(Vars);
        Solver solver;
        std::vector<Item> items;
        for (int i = 0; i < Vars; ++i) { // weak pins keep every optimum bounded
            Item pin{Constraint(), {{i, 1.0}}, double(-pick(0, 100)), Relation::Equal, 1};
            pin.handle = make(pin, vars);
            ASSERT_EQ(solver.addConstraint(pin.handle), AddResult::Added);
            items.push_back(pin);
        }
        for (int step = 0; step < 200; ++step) {
            int op = pick(0, 9);
            // With only pins left an add is forced, because the index draws below would otherwise
            // ask for the invalid range 0 to -1.
            if (op < 6 || items.size() <= size_t(Vars)) {
                // 250 with 251 and 999 with 1000 are close neighbours, yet an error at one level
                // must not be traded against the next.
                static const float priorities[] = {1000, 1000, 999, 750, 500, 251, 250, 100};
                Item item{Constraint(), {}, double(pick(-100, 100)), Relation(pick(-1, 1)), priorities[pick(0, 7)]};
                int terms = pick(1, 3);
                for (int t = 0; t < terms; ++t)
                    item.terms.emplace_back(pick(0, Vars - 1), double(pick(-3, 3)) * 0.5 + (pick(0, 1) ? 0.25 : 0));
                item.handle = make(item, vars);
                if (solver.addConstraint(item.handle) == AddResult::Added)
                    items.push_back(item);
            } else if (op < 8) {
                size_t index = Vars + pick(0, int(items.size()) - Vars - 1);
                ASSERT_TRUE(solver.removeConstraint(items[index].handle));
                items.erase(items.begin() + long(index));
            } else {
                size_t index = Vars + pick(0, int(items.size()) - Vars - 1);
                double constant = pick(-100, 100);
                // The handle keeps its first expression; the fresh solve below
                // is built from the current constants.
                if (solver.changeConstant(items[index].handle, constant))
                    items[index].constant = constant;
            }
            solver.updateVariables();
            for (const Item& item : items) {
                if (item.priority >= Priority::Required) {
                    ASSERT_LE(violation(item, vars), 1e-6) << "step " << step;
                }
            }
        }
        solver.updateVariables();
        Objective incremental = objective(items, vars);

        // Rebuild: the surviving handles' expressions carry their current constants.
        Solver fresh;
        std::vector<Variable> freshVars(Vars);
        // These required constraints were all satisfied together a moment ago, so the fresh solver
        // has no ground to refuse any.
        for (const Item& item : items)
            ASSERT_EQ(fresh.addConstraint(make(item, freshVars)), AddResult::Added);
        fresh.updateVariables();
        Objective rebuilt = objective(items, freshVars);
        EXPECT_EQ(compare(incremental, rebuilt), 0);

        while (!items.empty()) {
            size_t index = size_t(pick(0, int(items.size()) - 1));
            ASSERT_TRUE(solver.removeConstraint(items[index].handle));
            items.erase(items.begin() + long(index));
        }
        auto s = solver.statistics();
        EXPECT_EQ(s.rows + s.columns + s.variables + s.levels + s.objectiveCells + s.cells, 0u);
    }
}
