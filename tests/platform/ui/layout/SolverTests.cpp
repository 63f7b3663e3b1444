/*
 * Checks the constraint solver on small systems whose answers can be worked out by hand, then on a
 * long random history compared with fresh solvers. Constraints are expressions related to zero by
 * eq, ge and le; they are added to a Solver and the result is read from the variables. Those
 * values are written by updateVariables, so it has to run before a reading, and two solvers
 * sharing a variable overwrite each other's result. The statistics give a second view: equal
 * counters before and after a refusal indicate that nothing was left behind, and zero counters
 * that removal was complete.
 */
#include "platform/ui/layout/Solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace ui::layout;

namespace {

// Relates an expression to zero, so eq(x - 10) means x = 10. Without a priority the constraint is
// required.
Constraint eq(Expression e, float priority = Priority::Required) { return Constraint(std::move(e), Relation::Equal, priority); }
// ge(y - x - 10) means that y is at least 10 beyond x.
Constraint ge(Expression e, float priority = Priority::Required)
{
    return Constraint(std::move(e), Relation::GreaterThanOrEqual, priority);
}
// le(x + y - 100) means x + y <= 100; the constant has the opposite sign to the bound.
Constraint le(Expression e, float priority = Priority::Required)
{
    return Constraint(std::move(e), Relation::LessThanOrEqual, priority);
}

// Leaves out the cells counter, which the long churn test checks separately.
bool isEmpty(const Solver::Statistics& s)
{
    return s.constraints == 0 && s.editVariables == 0 && s.variables == 0 && s.rows == 0 && s.columns == 0 &&
           s.levels == 0 && s.objectiveCells == 0;
}

// Compares counts and not solutions, so the refusal tests compare the variables' values as well.
bool operator==(const Solver::Statistics& a, const Solver::Statistics& b)
{
    return a.constraints == b.constraints && a.editVariables == b.editVariables && a.variables == b.variables &&
           a.rows == b.rows && a.columns == b.columns && a.levels == b.levels && a.objectiveCells == b.objectiveCells;
}

} // namespace

TEST(Solver, SolvesSmallSystemsByPriority)
{
    struct Case {
        const char* name;
        std::function<std::vector<Constraint>(Variable&, Variable&)> build;
        double x, y;
    };
    // In the second case x = 0 is wished at 500 but x >= 10 is required, so x stops at 10. In the
    // proportions case y = 2x and x + y = 90 give 3x = 90, hence 30 and 60.
    const Case cases[] = {
        {"required equality", [](Variable& x, Variable& y) { return std::vector{eq(x - 10), eq(y - x - 5)}; }, 10, 15},
        {"inequality beats a weak wish",
         [](Variable& x, Variable& y) { return std::vector{ge(x - 10), eq(Expression(x), 500), eq(y - 3, 1)}; }, 10, 3},
        {"a stronger wish wins over many weaker ones",
         [](Variable& x, Variable& y) {
             // Levels are ranked, not weighed: four wishes at 250 would outweigh one at 251 in a
             // weighted sum, yet x must settle at 10.
             return std::vector{eq(x - 20, 250), eq(x - 20, 250), eq(x - 20, 250), eq(x - 20, 250),
                                eq(x - 10, 251),  eq(y - 1, 1)};
         },
         10, 1},
        {"weaker wishes settle what stronger ones leave open",
         [](Variable& x, Variable& y) {
             // x = 80 is met first. The required sum then leaves y at most 20, so the wish for y =
             // 80 gets as close as 20, and the weakest wish, y = 0, has no say.
             return std::vector{le(x + y - 100), eq(x - 80, 750), eq(y - 80, 500), eq(y, 1)};
         },
         80, 20},
        {"proportions and centring",
         [](Variable& x, Variable& y) { return std::vector{eq(2 * x - y), eq(x + y - 90)}; }, 30, 60},
        {"duplicate terms add up",
         [](Variable& x, Variable& y) { return std::vector{eq(x + x + x - 30), eq(y - x + x - 7)}; }, 10, 7},
        {"inequality upper bound against a weak pull",
         [](Variable& x, Variable& y) { return std::vector{le(x - 40), eq(x - 100, 750), eq(y, 1)}; }, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Solver solver;
        Variable x("x"), y("y");
        for (const Constraint& constraint : c.build(x, y))
            ASSERT_EQ(solver.addConstraint(constraint), AddResult::Added);
        solver.updateVariables();
        EXPECT_NEAR(x.value(), c.x, 1e-9);
        EXPECT_NEAR(y.value(), c.y, 1e-9);
    }
}

TEST(Solver, RejectsBadPrioritiesDuplicatesAndUnknownHandles)
{
    Solver solver;
    Variable x("x");
    // 0.5 and 1000.5 lie just outside the range whose ends, 1 and 1000, other tests use. NaN is
    // false in every ordered comparison, so a check that looks only for too small or too large
    // would let it through.
    for (float priority : {0.0f, -5.0f, 0.5f, 1000.5f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(priority);
        EXPECT_EQ(solver.addConstraint(eq(x - 1, priority)), AddResult::BadPriority);
    }
    // Identity belongs to the handle and not to its content: a copy of c is the same constraint,
    // while a second eq(x - 1) is unknown to the solver.
    Constraint c = eq(x - 1);
    EXPECT_EQ(solver.addConstraint(c), AddResult::Added);
    EXPECT_EQ(solver.addConstraint(c), AddResult::Duplicate);
    Constraint copy = c;
    EXPECT_TRUE(solver.hasConstraint(copy));
    EXPECT_FALSE(solver.hasConstraint(eq(x - 1)));
    EXPECT_FALSE(solver.removeConstraint(eq(x - 1)));
    EXPECT_FALSE(solver.changeConstant(eq(x - 1), 3));
    EXPECT_EQ(solver.constraintCount(), 1u);

    // Numbers that are not finite, or so large that products overflow, cannot
    // be met and must not poison the tableau.
    Variable y("y");
    EXPECT_EQ(solver.addConstraint(eq(x - std::numeric_limits<double>::infinity())), AddResult::UnsatisfiableRequired);
    // A wish gets this result too, so the code covers unusable numbers as well as conflicts
    // between required constraints.
    EXPECT_EQ(solver.addConstraint(eq(Expression({Term{x, NAN}}), 500)), AddResult::UnsatisfiableRequired);
    EXPECT_EQ(solver.addConstraint(eq(y - 1e300 * x, 500)), AddResult::UnsatisfiableRequired);
    EXPECT_EQ(solver.addConstraint(ge(y + 1e300)), AddResult::UnsatisfiableRequired);
    // A refused change must leave c with its old constant, which x = 1 at the end confirms.
    EXPECT_FALSE(solver.changeConstant(c, NAN));
    EXPECT_FALSE(solver.changeConstant(c, -1e200));
    EXPECT_EQ(solver.addConstraint(eq(y - 1e12 * x, 500)), AddResult::Added); // large but usable
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 1);
    EXPECT_DOUBLE_EQ(y.value(), 1e12);
}

// A solver finds its own handles without a lookup; handles also held by
// another solver, or left behind by one reset or destroyed, must still be
// told apart.
TEST(Solver, HandlesSharedWithOtherSolversStayIndependent)
{
    Variable x("x"), y("y");
    Constraint c = eq(x - 10);
    // Held by pointer so that this solver can be destroyed halfway through while the handle lives
    // on.
    auto first = std::make_unique<Solver>();
    Solver second;
    ASSERT_EQ(first->addConstraint(c), AddResult::Added);
    ASSERT_EQ(second.addConstraint(eq(y - x - 1)), AddResult::Added);
    ASSERT_EQ(second.addConstraint(c), AddResult::Added); // not a duplicate: that is the other solver's
    ASSERT_EQ(second.addConstraint(c), AddResult::Duplicate);
    // Affects the first solver alone: there x becomes 20, while the second still solves x = 10 and
    // y = x + 1 = 11.
    EXPECT_TRUE(first->changeConstant(c, -20));
    second.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10);
    EXPECT_DOUBLE_EQ(y.value(), 11);
    // The variable x is shared, so the solver that updated last decides its value.
    first->updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 20);

    // This destroys the first Solver, whereas third.reset() below empties one that stays alive.
    first.reset();
    EXPECT_TRUE(second.hasConstraint(c));
    EXPECT_TRUE(second.removeConstraint(c));
    EXPECT_FALSE(second.hasConstraint(c));

    Solver third;
    ASSERT_EQ(third.addConstraint(c), AddResult::Added);
    // The second solver once held c and must not take it for its own again now that the third has
    // it.
    EXPECT_FALSE(second.hasConstraint(c));
    third.reset();
    EXPECT_FALSE(third.hasConstraint(c));
    // The handle can be added again after a reset and brings its first constant: x is 10 below,
    // although the first solver had moved it to 20.
    ASSERT_EQ(third.addConstraint(c), AddResult::Added);
    // The second solver still holds y - x - 1 = 0, so x = 3 gives y = 4.
    ASSERT_EQ(second.addConstraint(eq(x - 3)), AddResult::Added);
    third.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10);
    second.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 3);
    EXPECT_DOUBLE_EQ(y.value(), 4);
}

TEST(Solver, UnsatisfiableRequiredLeavesTheSolverAsItWas)
{
    struct Case {
        const char* name;
        std::function<std::vector<Constraint>(Variable&, Variable&)> base;
        std::function<Constraint(Variable&, Variable&)> conflict;
    };
    // In the implied case x + y = 10 and x = y fix both at 5, so x + 2y is 15 and cannot be 20. In
    // the chain, y >= x + 10 and y <= 100 limit x to 90, so x >= 95 is impossible.
    const Case cases[] = {
        {"two equalities", [](Variable& x, Variable& y) { return std::vector{eq(x - 10), eq(y - 3, 1)}; },
         [](Variable& x, Variable&) { return eq(x - 20); }},
        {"inequalities",
         [](Variable& x, Variable& y) { return std::vector{ge(x - 10), le(y - 50), eq(x - 30, 500), eq(y - 70, 500)}; },
         [](Variable& x, Variable&) { return le(x - 5); }},
        {"an equality implied by others",
         [](Variable& x, Variable& y) { return std::vector{eq(x + y - 10), eq(x - y)}; },
         [](Variable& x, Variable& y) { return eq(x + 2 * y - 20); }},
        {"a constant that is false", [](Variable& x, Variable&) { return std::vector{eq(x - 1)}; },
         [](Variable&, Variable&) { return ge(Expression(-3.0)); }},
        {"a chain of inequalities",
         [](Variable& x, Variable& y) { return std::vector{ge(y - x - 10), ge(x), le(y - 100), eq(x - 50, 250)}; },
         [](Variable& x, Variable&) { return ge(x - 95); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Solver solver;
        Variable x("x"), y("y");
        for (const Constraint& constraint : c.base(x, y))
            ASSERT_EQ(solver.addConstraint(constraint), AddResult::Added);
        solver.updateVariables();
        double x0 = x.value(), y0 = y.value();
        auto before = solver.statistics();

        // Even where the optimum is not unique (y in the chain), nothing moves.
        Constraint conflict = c.conflict(x, y);
        EXPECT_EQ(solver.addConstraint(conflict), AddResult::UnsatisfiableRequired);
        EXPECT_FALSE(solver.hasConstraint(conflict));
        // Any rows, columns or levels brought in while trying the constraint have to be gone
        // again.
        EXPECT_TRUE(solver.statistics() == before);
        solver.updateVariables();
        EXPECT_NEAR(x.value(), x0, 1e-9);
        EXPECT_NEAR(y.value(), y0, 1e-9);

        // Rejected deterministically, and accepted once weakened.
        EXPECT_EQ(solver.addConstraint(conflict), AddResult::UnsatisfiableRequired);
        // A new handle with the same expression, now a wish, so it may be missed. Even -3 >= 0 is
        // accepted this way, with an error of 3 that nothing can reduce.
        Constraint weakened(conflict.expression(), conflict.relation(), 999);
        EXPECT_EQ(solver.addConstraint(weakened), AddResult::Added);
        EXPECT_TRUE(solver.removeConstraint(weakened));
        solver.updateVariables();
        EXPECT_NEAR(x.value(), x0, 1e-9); // y may rest anywhere its range allows in the chain
    }
}

TEST(Solver, ChangeConstantMovesTheSolutionOrRefusesAConflict)
{
    Solver solver;
    Variable left("left"), width("width"), right("right");
    // The constants passed to changeConstant are those of the expression: width - 100 wishes for
    // 100, and a change to -150 wishes for 150.
    Constraint leftPin = eq(left - 10);
    Constraint widthWish = eq(width - 100, 750);
    Constraint rightLimit = le(right - 200);
    Constraint sum = eq(right - left - width);
    Constraint implied = eq(right - 110); // implied by the three above while they hold
    for (const Constraint& c : {leftPin, widthWish, rightLimit, sum, implied})
        ASSERT_EQ(solver.addConstraint(c), AddResult::Added);

    auto expect = [&](double l, double w, double r) {
        solver.updateVariables();
        EXPECT_NEAR(left.value(), l, 1e-9);
        EXPECT_NEAR(width.value(), w, 1e-9);
        EXPECT_NEAR(right.value(), r, 1e-9);
    };
    expect(10, 100, 110);

    // While this constraint is required, right stays at 110 and, with left at 10, width cannot
    // leave 100. It has to go before the width can follow its wish.
    ASSERT_TRUE(solver.removeConstraint(implied));
    EXPECT_TRUE(solver.changeConstant(widthWish, -150));
    expect(10, 150, 160);
    EXPECT_TRUE(solver.changeConstant(widthWish, -500)); // capped by the required limit
    expect(10, 190, 200);
    EXPECT_TRUE(solver.changeConstant(rightLimit, -400)); // <= 400
    expect(10, 390, 400);
    // The width still wishes for 500, so right stays at its limit of 400 and moving left from 10
    // to 20 costs the width 10.
    EXPECT_TRUE(solver.changeConstant(leftPin, -20));
    expect(20, 380, 400);

    // right <= 5 would need width < 0 only if width is bounded; add that bound.
    Constraint widthPositive = ge(Expression(width));
    ASSERT_EQ(solver.addConstraint(widthPositive), AddResult::Added);
    auto before = solver.statistics();
    // With left at 20, right <= 5 needs width <= -15, which contradicts width >= 0.
    EXPECT_FALSE(solver.changeConstant(rightLimit, -5));
    EXPECT_TRUE(solver.statistics() == before);
    expect(20, 380, 400);

    // An equality implied by others cannot take another constant.
    Constraint implied2 = eq(right - left - width);
    ASSERT_EQ(solver.addConstraint(implied2), AddResult::Added);
    // Both equalities now fix right - left - width at 0, while a constant of 5 would ask for -5.
    // Setting 0 again changes nothing and is accepted.
    EXPECT_FALSE(solver.changeConstant(implied2, 5));
    EXPECT_TRUE(solver.changeConstant(implied2, 0));
    expect(20, 380, 400);
    // And changing one of the originals now conflicts with the duplicate.
    EXPECT_FALSE(solver.changeConstant(sum, 3));
    expect(20, 380, 400);
    // With sum gone, implied2 alone ties the three variables together, so its constant becomes
    // free to change.
    ASSERT_TRUE(solver.removeConstraint(sum));
    expect(20, 380, 400);
    EXPECT_TRUE(solver.changeConstant(implied2, -10)); // right == left + width + 10
    expect(20, 370, 400);
}

TEST(Solver, EditVariablesFollowSuggestionsWithinRequiredBounds)
{
    Solver solver;
    Variable x("x"), y("y");
    ASSERT_EQ(solver.addConstraint(ge(Expression(x))), AddResult::Added);
    ASSERT_EQ(solver.addConstraint(le(x - 100)), AddResult::Added);
    ASSERT_EQ(solver.addConstraint(eq(y - 2 * x)), AddResult::Added);
    // The edit starts from the variable's own value, so that is set first.
    x.setValue(0);
    solver.addEditVariable(x, Priority::Required); // clamped to a strong wish
    ASSERT_TRUE(solver.hasEditVariable(x));
    // The edit does not count as a constraint; the statistics have a separate counter for it.
    EXPECT_EQ(solver.constraintCount(), 3u);

    // Suggestions beyond the required bounds stop there: 150 gives 100 and -20 gives 0. NaN is
    // ignored, so x keeps 75.5.
    const struct {
        double suggestion, x;
    } steps[] = {{40, 40}, {150, 100}, {-20, 0}, {75.5, 75.5}, {NAN, 75.5}};
    for (const auto& step : steps) {
        solver.suggestValue(x, step.suggestion);
        solver.updateVariables();
        EXPECT_NEAR(x.value(), step.x, 1e-9) << "suggested " << step.suggestion;
        EXPECT_NEAR(y.value(), 2 * step.x, 1e-9);
    }
    // A stronger edit on y wins over the edit on x.
    solver.addEditVariable(y, 999);
    solver.addEditVariable(x, 500); // already an edit variable: ignored
    // With y = 2x required, y = 60 forces x to 30, although the weaker edit on x still asks for
    // 75.5.
    solver.suggestValue(y, 60);
    solver.updateVariables();
    EXPECT_NEAR(y.value(), 60, 1e-9);
    EXPECT_NEAR(x.value(), 30, 1e-9);

    solver.removeEditVariable(y);
    solver.removeEditVariable(x);
    EXPECT_FALSE(solver.hasEditVariable(x));
    solver.suggestValue(x, 10); // not an edit variable: nothing happens
    EXPECT_EQ(solver.statistics().editVariables, 0u);
    // The three constraints left are all required, so no wish level may remain once both edits are
    // gone.
    EXPECT_EQ(solver.statistics().levels, 0u);
}

TEST(Solver, RemovingEverythingLeavesNothingBehind)
{
    Solver solver;
    std::vector<Variable> v;
    for (int i = 0; i < 6; ++i)
        v.emplace_back(std::string{'v', char('0' + i)});
    // The results of adding are not looked at here, but each removal below must succeed, so all
    // ten have to be accepted.
    std::vector<Constraint> all = {
        eq(v[0] - 5),           ge(v[1] - v[0] - 8),   eq(v[1] - 40, 250),       le(v[2] - v[1], 750),
        eq(v[2] - v[3]),        eq(v[3] + v[4] - 100), eq(v[4] - 2 * v[5], 500), ge(Expression(v[5]), 300),
        eq(v[1] - 13 - v[0], 1), eq(v[0] + v[1] - v[2] - v[3] - v[4] + v[5])};
    for (const Constraint& c : all)
        solver.addConstraint(c);
    solver.addEditVariable(v[5], 600);
    solver.suggestValue(v[5], 12);
    ASSERT_FALSE(isEmpty(solver.statistics()));

    // Remove in an order unlike the insertion order.
    for (size_t i = 0; i < all.size(); i += 2)
        EXPECT_TRUE(solver.removeConstraint(all[i]));
    // The edit goes while two of the odd-numbered constraints still refer to v[5], so the variable
    // must survive its edit.
    solver.removeEditVariable(v[5]);
    for (size_t i = 1; i < all.size(); i += 2)
        EXPECT_TRUE(solver.removeConstraint(all[i]));
    EXPECT_TRUE(isEmpty(solver.statistics()));

    solver.addConstraint(eq(v[0] - 1));
    // Here reset has to clear a constraint that was never removed by its handle.
    solver.reset();
    EXPECT_TRUE(isEmpty(solver.statistics()));
}

// A long life of adds and removes (many thousands of symbols, so the solver
// packs its storage again and again): at every checkpoint each weak
// constraint's error equals the one a fresh solver finds for the same live
// constraints, and removing everything leaves nothing behind. Weak priorities
// are all distinct, which makes every error unique.
TEST(Solver, LongChurnMatchesAFreshSolverAndLeavesNothingBehind)
{
    std::mt19937 random(20261214);
    std::vector<Variable> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(std::string{'v', char('0' + i)});
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // Evaluates the constraint's own expression with the variables' present values, so the answer
    // belongs to the solver that updated last. It works here because this test changes no
    // constants.
    auto violation = [](const Constraint& c) {
        double e = c.expression().value();
        switch (c.relation()) {
        case Relation::Equal: return std::fabs(e);
        case Relation::GreaterThanOrEqual: return std::max(0.0, -e);
        case Relation::LessThanOrEqual: return std::max(0.0, e);
        }
        return 0.0;
    };

    Solver solver;
    std::vector<Constraint> live;
    size_t checks = 0;
    for (int step = 0; step < 4000; ++step) {
        // Adds and removes are equally likely, but more than 30 live constraints force a removal,
        // so there are at most 31.
        if (!live.empty() && (pick(2) == 0 || live.size() > 30)) {
            size_t i = size_t(pick(int(live.size())));
            ASSERT_TRUE(solver.removeConstraint(live[i]));
            live.erase(live.begin() + std::ptrdiff_t(i));
        } else {
            Relation relation = std::array{Relation::Equal, Relation::GreaterThanOrEqual,
                                           Relation::LessThanOrEqual}[size_t(pick(3))];
            double constant = pick(101) - 50;
            // The difference can draw the same variable twice and cancel, leaving a constant that
            // holds or fails by itself; a false one is refused if required.
            Expression e = pick(2) ? Expression(v[size_t(pick(8))]) - Expression(v[size_t(pick(8))])
                                   : Expression(v[size_t(pick(8))]) * double(1 + pick(3));
            e.constant = constant;
            float priority = Priority::Required;
            // About two in three constraints become wishes; the rest stay required.
            if (pick(3)) {
                auto used = [&](float p) {
                    return std::any_of(live.begin(), live.end(), [&](const Constraint& c) { return c.priority() == p; });
                };
                // Redraws until no live constraint has the priority. At most 30 of the 999 values
                // are taken, so this ends quickly.
                do
                    priority = float(1 + pick(999));
                while (used(priority));
            }
            Constraint c(e, relation, priority);
            if (solver.addConstraint(c) == AddResult::Added)
                live.push_back(c);
        }
        // Steps 0, 40 and so on up to 3960 pass, which makes 100 checkpoints.
        if (step % 40 != 0)
            continue;
        ++checks;
        solver.updateVariables();
        // These errors must be saved now, because the fresh solver writes to the same variables.
        // Computed after its update, they would only compare that solver with itself.
        std::vector<double> churned;
        for (const Constraint& c : live)
            churned.push_back(violation(c));
        Solver fresh;
        for (const Constraint& c : live) {
            // The handles belong to the churned solver; the fresh one gets copies.
            ASSERT_EQ(fresh.addConstraint(Constraint(c.expression(), c.relation(), c.priority())), AddResult::Added);
        }
        fresh.updateVariables();
        // By now violation reads the fresh solver's solution. With distinct wish priorities the
        // errors can be matched one by one instead of summed per level.
        for (size_t i = 0; i < live.size(); ++i) {
            if (live[i].priority() >= Priority::Required)
                EXPECT_NEAR(violation(live[i]), 0, 1e-6) << "step " << step;
            else
                EXPECT_NEAR(churned[i], violation(live[i]), 1e-6) << "step " << step << " priority " << live[i].priority();
        }
        // Puts the long-lived solver's solution back into the shared variables.
        solver.updateVariables();
    }
    // Fails if the checkpoint condition is ever changed so that the comparison hardly runs.
    EXPECT_GT(checks, 50u);
    for (const Constraint& c : live)
        EXPECT_TRUE(solver.removeConstraint(c));
    EXPECT_TRUE(isEmpty(solver.statistics()));
    EXPECT_EQ(solver.statistics().cells, 0u);
}
