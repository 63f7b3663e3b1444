#include "platform/ui/layout/Solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>

namespace ui::layout {

// ---------------------------------------------------------------------------
// Handles

Variable::Variable() : m_data(std::make_shared<Data>()) {}
Variable::Variable(std::string name) : m_data(std::make_shared<Data>()) { m_data->name = std::move(name); }
double Variable::value() const { return m_data->value; }
const std::string& Variable::name() const { return m_data->name; }
void Variable::setValue(double value) const { m_data->value = value; }

double Expression::value() const
{
    double sum = constant;
    for (const Term& term : terms)
        sum += term.coefficient * term.variable.value();
    return sum;
}

Expression operator+(Expression a, const Expression& b)
{
    a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
    a.constant += b.constant;
    return a;
}

Expression operator-(Expression a) { return a * -1.0; }
Expression operator-(Expression a, const Expression& b) { return std::move(a) + (-b); }

Expression operator*(Expression a, double factor)
{
    for (Term& term : a.terms)
        term.coefficient *= factor;
    a.constant *= factor;
    return a;
}

Expression operator*(double factor, Expression a) { return std::move(a) * factor; }
Expression operator/(Expression a, double divisor) { return std::move(a) * (1.0 / divisor); }

Constraint::Constraint() : m_data(std::make_shared<Data>()) {}
Constraint::Constraint(Expression expression, Relation relation, float priority) : m_data(std::make_shared<Data>())
{
    m_data->expression = std::move(expression);
    m_data->relation = relation;
    m_data->priority = priority;
}
const Expression& Constraint::expression() const { return m_data->expression; }
Relation Constraint::relation() const { return m_data->relation; }
float Constraint::priority() const { return m_data->priority; }

// ---------------------------------------------------------------------------
// The tableau
//
// Every row reads "basic = constant + sum(coefficient * parametric)". External
// symbols (the user's variables) are unrestricted; slack, error and artificial
// symbols are >= 0; dummy symbols mark required equalities and stay at 0.
//
// The objective is lexicographic: one row per priority level, the highest
// level compared first, so a stronger preference always wins over any number
// of weaker ones. Pivoting follows Bland's rule (lowest symbol id enters and,
// among equal ratios, leaves), which rules out cycling.

namespace {

constexpr double Epsilon = 1.0e-8;

bool nearZero(double value) { return std::fabs(value) < Epsilon; }

// Numbers past this would overflow or swamp everything else in the tableau.
bool usable(double value) { return std::fabs(value) <= Solver::MaximumMagnitude; }

enum class SymbolType : uint64_t { Invalid = 0, External = 1, Slack = 2, Error = 3, Dummy = 4 };

// The low bits hold the type, the rest the creation order, so comparing ids
// compares creation order.
using Sym = uint64_t;
constexpr Sym NoSymbol = 0;
SymbolType typeOf(Sym s) { return static_cast<SymbolType>(s & 7); }
bool isRestricted(Sym s) { return typeOf(s) == SymbolType::Slack || typeOf(s) == SymbolType::Error; }

struct Cell {
    Sym symbol;
    double coefficient;
};

struct Row {
    double constant = 0;
    std::vector<Cell> cells; // sorted by symbol

    double coefficientFor(Sym s) const
    {
        auto it = std::lower_bound(cells.begin(), cells.end(), s,
                                   [](const Cell& c, Sym v) { return c.symbol < v; });
        return it != cells.end() && it->symbol == s ? it->coefficient : 0.0;
    }
};

// An objective row, dense by symbol: objectives gather the errors of every
// weak constraint, so they grow long, and a sorted row would be merged whole
// on every substitution that touches it.
struct Objective {
    double constant = 0;
    std::vector<double> coefficients; // by symbol number; 0 where absent

    double coefficientFor(Sym s) const
    {
        size_t i = size_t(s >> 3);
        return i < coefficients.size() ? coefficients[i] : 0.0;
    }
    void add(Sym s, double coefficient)
    {
        size_t i = size_t(s >> 3);
        if (i >= coefficients.size())
            coefficients.resize(std::max<size_t>(64, 2 * i), 0.0);
        double& value = coefficients[i];
        value += coefficient;
        if (nearZero(value))
            value = 0;
    }
    void addRow(const Row& row, double factor)
    {
        constant += factor * row.constant;
        for (const Cell& cell : row.cells)
            add(cell.symbol, factor * cell.coefficient);
    }
    void remove(Sym s)
    {
        size_t i = size_t(s >> 3);
        if (i < coefficients.size())
            coefficients[i] = 0;
    }
};

} // namespace

class Solver::Impl {
public:
    Impl() : m_tag(newTag()) {}
    ~Impl() { releasePlacements(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    static constexpr uint32_t NoIndex = UINT32_MAX;

    struct ConstraintInfo {
        Constraint constraint;
        bool live = false;
        Sym marker = NoSymbol;
        Sym other = NoSymbol;
        double markerCoefficient = 0; // coefficient of the marker in the original row
        double rowSign = 1;           // -1 when the expression was negated (<=)
        double constant = 0;          // current expression constant
        float level = Priority::Required;
        std::vector<uint32_t> variables; // indexes into m_vars, one per term
    };
    struct EditInfo {
        Constraint constraint;
        double value = 0;
    };
    struct VarInfo {
        Variable variable;
        Sym symbol = NoSymbol;
        size_t references = 0; // 0: a free entry
    };
    struct Level {
        float priority;
        size_t references = 0;
        Objective row;
    };

    AddResult add(const Constraint& constraint);
    bool remove(const Constraint& constraint);
    bool changeConstant(const Constraint& constraint, double newConstant);
    void updateVariables();
    void clear();
    Statistics statistics() const;

    uint32_t findConstraint(const Constraint& constraint) const { return find(constraint, m_foreignConstraints); }
    size_t liveConstraints() const { return m_infos.size() - m_freeInfos.size(); }

    std::unordered_map<Variable, EditInfo> m_edits;

    // Variables and constraints in use, found through their placement. A
    // handle already placed in another solver is found through the maps.
    std::vector<VarInfo> m_vars;
    std::vector<uint32_t> m_freeVars;
    std::unordered_map<Variable, uint32_t> m_foreignVars;
    std::vector<ConstraintInfo> m_infos;
    std::vector<uint32_t> m_freeInfos;
    std::unordered_map<Constraint, uint32_t> m_foreignConstraints;

private:
    static uint64_t newTag()
    {
        static std::atomic<uint64_t> next{1};
        return next++;
    }
    template <class Handle>
    uint32_t find(const Handle& handle, const std::unordered_map<Handle, uint32_t>& foreign) const
    {
        const SolverPlacement& placement = handle.placement();
        if (placement.solver == m_tag)
            return uint32_t(placement.index);
        if (foreign.empty())
            return NoIndex;
        auto it = foreign.find(handle);
        return it == foreign.end() ? NoIndex : it->second;
    }
    template <class Handle>
    void place(const Handle& handle, uint32_t index, std::unordered_map<Handle, uint32_t>& foreign)
    {
        SolverPlacement& placement = handle.placement();
        if (placement.solver == 0)
            placement = {m_tag, index};
        else
            foreign[handle] = index;
    }
    template <class Handle>
    void unplace(const Handle& handle, std::unordered_map<Handle, uint32_t>& foreign)
    {
        SolverPlacement& placement = handle.placement();
        if (placement.solver == m_tag)
            placement = {};
        else
            foreign.erase(handle);
    }
    // Hands every handle back, so that another solver can place it.
    void releasePlacements();
    void storeConstraint(ConstraintInfo info);

    const uint64_t m_tag; // unique to this solver
    Sym newSymbol(SymbolType type)
    {
        ++m_counter;
        if (m_slots.size() <= m_counter)
            m_slots.resize(std::max<size_t>(64, 2 * m_counter));
        return (m_counter << 3) | static_cast<uint64_t>(type);
    }
    // The entry of `variable` in m_vars, made if needed, with one more reference.
    uint32_t acquireVariable(const Variable& variable);
    void releaseVariable(uint32_t index);

    Level& levelFor(float priority);
    void releaseLevel(float priority);

    // Row arithmetic that keeps the column index in step. `owner` is the basic
    // symbol of `row` in the tableau, or NoSymbol for rows outside it.
    void addToRow(Row& row, Sym owner, Sym s, double coefficient);
    // row += factor * other. `drop`, when given, leaves the row first (its column is
    // the caller's to mend); `other` must not hold it.
    void addRowToRow(Row& row, Sym owner, const Row& other, double factor, Sym drop = NoSymbol);
    void indexRow(Sym owner, const Row& row);
    void unindexRow(Sym owner, const Row& row);
    static void removeCell(Row& row, Sym s);
    static void solveFor(Row& row, Sym basic, Sym subject);

    void substitute(Sym s, const Row& row);
    void pivot(Sym entering, Sym leaving);
    void insertRow(Sym basic, Row row);
    Row takeRow(Sym basic);

    Sym chooseSubject(const Row& row, const ConstraintInfo& info) const;
    bool addWithArtificialVariable(Row row);
    // Optimises the priority levels, or `artificial` alone when given.
    bool optimize(const Row* artificial = nullptr);
    bool dualOptimize();
    static Sym enteringSymbol(const Row& objective);
    Sym leavingRowForMarker(Sym marker) const;
    void shiftMarker(Sym marker, double amount);
    void purgeSymbol(Sym s);
    bool lexLess(Sym a, double aDivisor, Sym b, double bDivisor) const;

    // Everything the tableau keeps per symbol, in one flat vector indexed by
    // creation order: no hashing and no node per row. Slots of symbols that
    // are gone are emptied, and renumber() packs the vector when they pile up.
    struct Slot {
        Row row;          // meaningful while `basic`
        bool basic = false;
        // The rows (their basic symbols) holding this symbol as a parameter,
        // sorted. Columns can run long (a required equality high in a stack
        // reaches every row below it), so they are flat vectors.
        std::vector<Sym> column;
    };
    std::vector<Slot> m_slots;
    size_t m_rowCount = 0;
    static size_t indexOf(Sym s) { return size_t(s >> 3); }
    Slot& slotOf(Sym s) { return m_slots[indexOf(s)]; }
    const Slot& slotOf(Sym s) const { return m_slots[indexOf(s)]; }
    bool isBasic(Sym s) const { return s != NoSymbol && slotOf(s).basic; }
    Row* rowOf(Sym s) { return isBasic(s) ? &slotOf(s).row : nullptr; }
    Row& basicRow(Sym s) { return slotOf(s).row; }
    const Row& basicRow(Sym s) const { return slotOf(s).row; }
    const std::vector<Sym>& columnOf(Sym s) const { return slotOf(s).column; }
    void renumber();

    std::vector<Sym> m_owners;   // reused by substitute()
    void columnInsert(Sym s, Sym owner)
    {
        std::vector<Sym>& column = slotOf(s).column;
        if (column.empty() || column.back() < owner) {
            column.push_back(owner);
            return;
        }
        auto it = std::lower_bound(column.begin(), column.end(), owner);
        if (*it != owner)
            column.insert(it, owner);
    }
    void columnErase(Sym s, Sym owner)
    {
        std::vector<Sym>& column = slotOf(s).column;
        auto it = std::lower_bound(column.begin(), column.end(), owner);
        if (it != column.end() && *it == owner)
            column.erase(it);
    }
    std::vector<Level> m_levels;                                // highest priority first
    Row* m_artificial = nullptr;                                // extra objective while adding
    std::vector<Sym> m_infeasible;
    uint64_t m_counter = 0;
    bool m_dummyBroken = false; // a shift contradicted an implied equality
    std::vector<std::pair<Sym, Sym>>* m_pivotLog = nullptr; // (entering, leaving) while recording
    // Symbols whose objective coefficients changed since the objective was last
    // optimal; only they can have become negative.
    std::vector<Sym> m_touched;
    void touch(const Row& row)
    {
        for (const Cell& cell : row.cells)
            m_touched.push_back(cell.symbol);
    }
    Sym enteringFromTouched();
    void undoPivots(std::vector<std::pair<Sym, Sym>>& log);
};

// ---------------------------------------------------------------------------
// Symbols, levels, row arithmetic

uint32_t Solver::Impl::acquireVariable(const Variable& variable)
{
    uint32_t index = find(variable, m_foreignVars);
    if (index == NoIndex) {
        if (!m_freeVars.empty()) {
            index = m_freeVars.back();
            m_freeVars.pop_back();
            m_vars[index].variable = variable;
        } else {
            index = uint32_t(m_vars.size());
            m_vars.push_back(VarInfo{variable, NoSymbol, 0});
        }
        m_vars[index].symbol = newSymbol(SymbolType::External);
        place(variable, index, m_foreignVars);
    }
    ++m_vars[index].references;
    return index;
}

void Solver::Impl::releaseVariable(uint32_t index)
{
    VarInfo& info = m_vars[index];
    if (--info.references > 0)
        return;
    // Nothing refers to the variable any more; drop its symbol from the tableau.
    Sym s = info.symbol;
    if (isBasic(s))
        takeRow(s);
    purgeSymbol(s);
    info.symbol = NoSymbol;
    unplace(info.variable, m_foreignVars);
    // The handle stays until the entry is reused: resetting it would allocate.
    m_freeVars.push_back(index);
}

void Solver::Impl::storeConstraint(ConstraintInfo info)
{
    uint32_t index;
    if (!m_freeInfos.empty()) {
        index = m_freeInfos.back();
        m_freeInfos.pop_back();
    } else {
        index = uint32_t(m_infos.size());
        m_infos.emplace_back();
    }
    info.live = true;
    place(info.constraint, index, m_foreignConstraints);
    m_infos[index] = std::move(info);
}

void Solver::Impl::releasePlacements()
{
    for (VarInfo& info : m_vars)
        if (info.references > 0)
            unplace(info.variable, m_foreignVars);
    for (ConstraintInfo& info : m_infos)
        if (info.live)
            unplace(info.constraint, m_foreignConstraints);
}

Solver::Impl::Level& Solver::Impl::levelFor(float priority)
{
    auto it = std::find_if(m_levels.begin(), m_levels.end(), [&](const Level& l) { return l.priority <= priority; });
    if (it == m_levels.end() || it->priority != priority)
        it = m_levels.insert(it, Level{priority, 0, Objective{}});
    ++it->references;
    return *it;
}

void Solver::Impl::releaseLevel(float priority)
{
    auto it = std::find_if(m_levels.begin(), m_levels.end(), [&](const Level& l) { return l.priority == priority; });
    if (it != m_levels.end() && --it->references == 0)
        m_levels.erase(it);
}

void Solver::Impl::indexRow(Sym owner, const Row& row)
{
    for (const Cell& cell : row.cells)
        columnInsert(cell.symbol, owner);
}

void Solver::Impl::unindexRow(Sym owner, const Row& row)
{
    for (const Cell& cell : row.cells)
        columnErase(cell.symbol, owner);
}

void Solver::Impl::removeCell(Row& row, Sym s)
{
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), s,
                               [](const Cell& c, Sym v) { return c.symbol < v; });
    if (it != row.cells.end() && it->symbol == s)
        row.cells.erase(it);
}

void Solver::Impl::addToRow(Row& row, Sym owner, Sym s, double coefficient)
{
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), s,
                               [](const Cell& c, Sym v) { return c.symbol < v; });
    if (it != row.cells.end() && it->symbol == s) {
        it->coefficient += coefficient;
        if (nearZero(it->coefficient)) {
            row.cells.erase(it);
            if (owner != NoSymbol)
                columnErase(s, owner);
        }
        return;
    }
    if (nearZero(coefficient))
        return;
    row.cells.insert(it, Cell{s, coefficient});
    if (owner != NoSymbol)
        columnInsert(s, owner);
}

void Solver::Impl::addRowToRow(Row& row, Sym owner, const Row& other, double factor, Sym drop)
{
    // Rows of a long stack are long and what is added to them short, so the
    // cells are updated where they are and the new ones merged in from the back,
    // rather than copying the whole row through a buffer.
    row.constant += factor * other.constant;
    std::vector<Cell>& cells = row.cells;
    auto bySymbol = [](const Cell& c, Sym v) { return c.symbol < v; };
    if (drop != NoSymbol) {
        auto it = std::lower_bound(cells.begin(), cells.end(), drop, bySymbol);
        if (it != cells.end() && it->symbol == drop)
            cells.erase(it);
    }
    // A cell that cancels out is marked with an exact 0 (no kept cell is near zero)
    // and taken out at the end.
    size_t zeros = 0;
    size_t fresh = 0;
    auto at = cells.begin();
    for (const Cell& add : other.cells) {
        at = std::lower_bound(at, cells.end(), add.symbol, bySymbol);
        const double c = factor * add.coefficient;
        if (at != cells.end() && at->symbol == add.symbol) {
            at->coefficient += c;
            if (nearZero(at->coefficient)) {
                at->coefficient = 0;
                ++zeros;
            }
        } else if (!nearZero(c)) {
            ++fresh;
        }
    }
    if (fresh > 0) {
        size_t i = cells.size(), k = cells.size() + fresh;
        cells.resize(k);
        for (size_t j = other.cells.size(); j-- > 0;) {
            const Cell& add = other.cells[j];
            while (i > 0 && cells[i - 1].symbol > add.symbol)
                cells[--k] = cells[--i];
            if (i > 0 && cells[i - 1].symbol == add.symbol)
                continue; // updated above
            const double c = factor * add.coefficient;
            if (nearZero(c))
                continue;
            cells[--k] = Cell{add.symbol, c};
            if (owner != NoSymbol)
                columnInsert(add.symbol, owner);
        }
    }
    if (zeros > 0) {
        auto kept = std::remove_if(cells.begin(), cells.end(), [&](const Cell& c) {
            if (c.coefficient != 0)
                return false;
            if (owner != NoSymbol)
                columnErase(c.symbol, owner);
            return true;
        });
        cells.erase(kept, cells.end());
    }
}

// `row` reads "basic = constant + cells" (basic may be NoSymbol for an
// expression equal to zero); rewrite it as "subject = ...".
void Solver::Impl::solveFor(Row& row, Sym basic, Sym subject)
{
    double a = row.coefficientFor(subject);
    removeCell(row, subject);
    double factor = -1.0 / a;
    row.constant *= factor;
    for (Cell& cell : row.cells)
        cell.coefficient *= factor;
    if (basic != NoSymbol) {
        Cell cell{basic, 1.0 / a};
        auto it = std::lower_bound(row.cells.begin(), row.cells.end(), basic,
                                   [](const Cell& c, Sym v) { return c.symbol < v; });
        row.cells.insert(it, cell);
    }
}

void Solver::Impl::insertRow(Sym basic, Row row)
{
    indexRow(basic, row);
    Slot& slot = slotOf(basic);
    slot.row = std::move(row);
    slot.basic = true;
    ++m_rowCount;
}

Row Solver::Impl::takeRow(Sym basic)
{
    Slot& slot = slotOf(basic);
    Row row = std::move(slot.row);
    slot.row = Row{};
    slot.basic = false;
    --m_rowCount;
    unindexRow(basic, row);
    return row;
}

// Replace the parametric symbol `s` by `row` everywhere.
void Solver::Impl::substitute(Sym s, const Row& row)
{
    std::vector<Sym>& column = slotOf(s).column;
    if (!column.empty()) {
        // The symbol leaves every row it is in, so its column empties; the
        // buffers are swapped rather than copied.
        std::vector<Sym> owners;
        owners.swap(m_owners);
        owners.swap(column);
        for (Sym owner : owners) {
            Row& target = basicRow(owner);
            addRowToRow(target, owner, row, target.coefficientFor(s), s);
            if (isRestricted(owner) && target.constant < -Epsilon)
                m_infeasible.push_back(owner);
        }
        owners.clear();
        owners.swap(m_owners);
    }
    bool objectiveChanged = false;
    for (Level& level : m_levels) {
        double a = level.row.coefficientFor(s);
        if (a != 0) {
            level.row.remove(s);
            level.row.addRow(row, a);
            objectiveChanged = true;
        }
    }
    if (objectiveChanged)
        touch(row);
    if (m_artificial) {
        double a = m_artificial->coefficientFor(s);
        if (a != 0) {
            addRowToRow(*m_artificial, NoSymbol, row, a, s);
        }
    }
}

void Solver::Impl::pivot(Sym entering, Sym leaving)
{
    if (m_pivotLog)
        m_pivotLog->emplace_back(entering, leaving);
    Row row = takeRow(leaving);
    solveFor(row, leaving, entering);
    substitute(entering, row);
    insertRow(entering, std::move(row));
}

// Pivoting back in reverse order restores the basis, and so the very
// solution, that was there before a failed attempt.
void Solver::Impl::undoPivots(std::vector<std::pair<Sym, Sym>>& log)
{
    m_pivotLog = nullptr;
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        pivot(it->second, it->first);
    log.clear();
}

// Remove every trace of a symbol that no constraint uses any more.
void Solver::Impl::purgeSymbol(Sym s)
{
    Slot& slot = slotOf(s);
    for (Sym owner : slot.column)
        removeCell(basicRow(owner), s);
    std::vector<Sym>().swap(slot.column);
    for (Level& level : m_levels)
        level.row.remove(s);
}

// ---------------------------------------------------------------------------
// Simplex

// Lowest-id symbol, not a dummy and not external, whose objective
// coefficient is negative.
Sym Solver::Impl::enteringSymbol(const Row& objective)
{
    for (const Cell& cell : objective.cells) {
        SymbolType type = typeOf(cell.symbol);
        if (type != SymbolType::Dummy && type != SymbolType::External && !nearZero(cell.coefficient) &&
            cell.coefficient < 0)
            return cell.symbol;
    }
    return NoSymbol;
}

// The same choice as enteringSymbol() over the priority levels, looking only
// at the symbols touched since the objective was last optimal.
Sym Solver::Impl::enteringFromTouched()
{
    std::sort(m_touched.begin(), m_touched.end());
    m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
    for (Sym s : m_touched) {
        SymbolType type = typeOf(s);
        if (type == SymbolType::Dummy || type == SymbolType::External)
            continue;
        for (const Level& level : m_levels) {
            double c = level.row.coefficientFor(s);
            if (nearZero(c))
                continue;
            if (c < 0)
                return s;
            break;
        }
    }
    m_touched.clear();
    return NoSymbol;
}

bool Solver::Impl::optimize(const Row* artificial)
{
    // Bland's rule terminates; the cap only guards against numerical trouble.
    size_t limit = 1000 + 50 * (m_rowCount + m_counter);
    for (size_t iteration = 0; iteration < limit; ++iteration) {
        Sym entering = artificial ? enteringSymbol(*artificial) : enteringFromTouched();
        if (entering == NoSymbol)
            return true;
        Sym leaving = NoSymbol;
        double best = std::numeric_limits<double>::infinity();
        {
            for (Sym owner : columnOf(entering)) {
                if (!isRestricted(owner))
                    continue;
                const Row& row = basicRow(owner);
                double a = row.coefficientFor(entering);
                if (a >= -Epsilon)
                    continue;
                double ratio = -row.constant / a;
                if (ratio < best - Epsilon || (ratio <= best + Epsilon && owner < leaving)) {
                    best = std::min(best, ratio);
                    leaving = owner;
                }
            }
        }
        if (leaving == NoSymbol)
            return false; // unbounded: cannot happen with non-negative errors
        pivot(entering, leaving);
    }
    return false;
}

// Compare objective(a) / aDivisor with objective(b) / bDivisor lexicographically.
bool Solver::Impl::lexLess(Sym a, double aDivisor, Sym b, double bDivisor) const
{
    for (const Level& level : m_levels) {
        double x = level.row.coefficientFor(a) / aDivisor;
        double y = level.row.coefficientFor(b) / bDivisor;
        if (x < y - Epsilon)
            return true;
        if (x > y + Epsilon)
            return false;
    }
    return a < b;
}

bool Solver::Impl::dualOptimize()
{
    size_t limit = 1000 + 50 * (m_rowCount + m_counter);
    size_t iteration = 0;
    while (!m_infeasible.empty()) {
        Sym leaving = m_infeasible.back();
        m_infeasible.pop_back();
        Row* leavingRow = rowOf(leaving);
        if (!leavingRow || leavingRow->constant >= -Epsilon)
            continue;
        if (++iteration > limit)
            return false;
        Sym entering = NoSymbol;
        double enteringCoefficient = 0;
        for (const Cell& cell : leavingRow->cells) {
            if (cell.coefficient <= Epsilon || typeOf(cell.symbol) == SymbolType::Dummy)
                continue;
            if (entering == NoSymbol || lexLess(cell.symbol, cell.coefficient, entering, enteringCoefficient)) {
                entering = cell.symbol;
                enteringCoefficient = cell.coefficient;
            }
        }
        if (entering == NoSymbol) {
            m_infeasible.push_back(leaving); // left for the caller to undo
            return false;
        }
        pivot(entering, leaving);
    }
    return true;
}

Sym Solver::Impl::chooseSubject(const Row& row, const ConstraintInfo& info) const
{
    // Any external symbol can take the row. Substituting it costs one row merge
    // per row that holds it, so the one held by the fewest rows is taken (a
    // variable seen for the first time costs nothing); the lowest id breaks ties.
    Sym best = NoSymbol;
    size_t bestUses = std::numeric_limits<size_t>::max();
    for (const Cell& cell : row.cells) {
        if (typeOf(cell.symbol) != SymbolType::External)
            continue;
        size_t uses = columnOf(cell.symbol).size();
        if (uses < bestUses) {
            best = cell.symbol;
            bestUses = uses;
            if (uses == 0)
                break;
        }
    }
    if (best != NoSymbol)
        return best;
    // A fresh restricted symbol can take the row when its value comes out >= 0
    // (the row's constant has been made non-negative by the caller).
    if (isRestricted(info.marker) && row.coefficientFor(info.marker) < 0)
        return info.marker;
    if (isRestricted(info.other) && row.coefficientFor(info.other) < 0)
        return info.other;
    return NoSymbol;
}

// Phase one: minimise an artificial variable standing for the new row. The
// row is satisfiable exactly when that minimum is zero.
bool Solver::Impl::addWithArtificialVariable(Row row)
{
    Sym art = newSymbol(SymbolType::Slack);
    Row objective = row;
    insertRow(art, std::move(row));
    m_artificial = &objective;
    std::vector<std::pair<Sym, Sym>> log;
    m_pivotLog = &log;
    optimize(&objective);
    m_pivotLog = nullptr;
    m_artificial = nullptr;
    bool satisfied = nearZero(objective.constant);
    if (!satisfied && isBasic(art)) {
        undoPivots(log);
        // Only the artificial row mentions the new constraint's symbols, so
        // dropping it leaves the earlier system as it was.
        takeRow(art);
        return false;
    }

    if (isBasic(art)) {
        Row artRow = takeRow(art);
        if (!artRow.cells.empty()) {
            Sym entering = NoSymbol;
            for (const Cell& cell : artRow.cells)
                if (isRestricted(cell.symbol)) {
                    entering = cell.symbol;
                    break;
                }
            if (entering == NoSymbol)
                entering = artRow.cells.front().symbol; // only dummies: a redundant equality
            solveFor(artRow, art, entering);
            substitute(entering, artRow);
            insertRow(entering, std::move(artRow));
        }
    }
    purgeSymbol(art);
    return satisfied;
}

AddResult Solver::Impl::add(const Constraint& constraint)
{
    float priority = constraint.priority();
    if (!(priority >= 1.0f && priority <= Priority::Required))
        return AddResult::BadPriority;
    if (findConstraint(constraint) != NoIndex)
        return AddResult::Duplicate;
    const Expression& expression = constraint.expression();
    if (!usable(expression.constant))
        return AddResult::UnsatisfiableRequired;
    for (const Term& term : expression.terms)
        if (!usable(term.coefficient))
            return AddResult::UnsatisfiableRequired;

    bool required = priority >= Priority::Required;
    m_infeasible.clear();
    ConstraintInfo info;
    info.constraint = constraint;
    info.level = required ? Priority::Required : priority;
    info.constant = expression.constant;
    info.rowSign = constraint.relation() == Relation::LessThanOrEqual ? -1.0 : 1.0;

    // The row as an expression equal to zero, with basic symbols substituted.
    Row row;
    row.constant = info.rowSign * expression.constant;
    info.variables.reserve(expression.terms.size());
    for (const Term& term : expression.terms) {
        uint32_t index = acquireVariable(term.variable);
        info.variables.push_back(index);
        Sym s = m_vars[index].symbol;
        double c = info.rowSign * term.coefficient;
        if (const Row* basic = rowOf(s))
            addRowToRow(row, NoSymbol, *basic, c);
        else
            addToRow(row, NoSymbol, s, c);
    }

    Sym errors[2] = {NoSymbol, NoSymbol};
    size_t errorCount = 0;
    if (constraint.relation() != Relation::Equal) {
        info.marker = newSymbol(SymbolType::Slack);
        info.markerCoefficient = -1;
        addToRow(row, NoSymbol, info.marker, -1);
        if (!required) {
            info.other = newSymbol(SymbolType::Error);
            addToRow(row, NoSymbol, info.other, 1);
            errors[errorCount++] = info.other;
        }
    } else if (required) {
        info.marker = newSymbol(SymbolType::Dummy);
        info.markerCoefficient = 1;
        addToRow(row, NoSymbol, info.marker, 1);
    } else {
        info.marker = newSymbol(SymbolType::Error);
        info.other = newSymbol(SymbolType::Error);
        info.markerCoefficient = -1;
        addToRow(row, NoSymbol, info.marker, -1);
        addToRow(row, NoSymbol, info.other, 1);
        errors[errorCount++] = info.marker;
        errors[errorCount++] = info.other;
    }

    if (row.constant < 0) {
        row.constant = -row.constant;
        for (Cell& cell : row.cells)
            cell.coefficient = -cell.coefficient;
    }

    auto rollbackVariables = [&] {
        for (uint32_t v : info.variables)
            releaseVariable(v);
    };

    Sym subject = chooseSubject(row, info);
    bool allDummies = std::all_of(row.cells.begin(), row.cells.end(),
                                  [](const Cell& c) { return typeOf(c.symbol) == SymbolType::Dummy; });
    if (subject == NoSymbol && allDummies) {
        if (!nearZero(row.constant)) {
            rollbackVariables();
            return AddResult::UnsatisfiableRequired;
        }
        subject = info.marker; // redundant with what is there already
    }

    if (errorCount > 0) {
        Level& level = levelFor(info.level);
        for (Sym e : std::span(errors, errorCount)) {
            level.row.add(e, 1.0);
            m_touched.push_back(e);
        }
    }

    if (subject != NoSymbol) {
        solveFor(row, NoSymbol, subject);
        substitute(subject, row);
        insertRow(subject, std::move(row));
    } else if (!addWithArtificialVariable(std::move(row))) {
        // Only required rows lack a fresh restricted subject with errors free to
        // absorb the difference, so only they can fail here.
        if (errorCount > 0)
            releaseLevel(info.level);
        purgeSymbol(info.marker);
        rollbackVariables();
        m_infeasible.clear();
        return AddResult::UnsatisfiableRequired;
    }

    storeConstraint(std::move(info));
    optimize();
    return AddResult::Added;
}

// The leaving row when a constraint's marker must become basic to be removed.
Sym Solver::Impl::leavingRowForMarker(Sym marker) const
{
    Sym first = NoSymbol, second = NoSymbol, third = NoSymbol;
    double r1 = std::numeric_limits<double>::infinity(), r2 = r1;
    const std::vector<Sym>& column = columnOf(marker);
    if (column.empty())
        return NoSymbol;
    // A dummy row holds an equality implied by others; pivoting through it
    // keeps every dummy row made of dummies only.
    Sym dummyRow = NoSymbol;
    for (Sym owner : column)
        if (typeOf(owner) == SymbolType::Dummy && (dummyRow == NoSymbol || owner < dummyRow))
            dummyRow = owner;
    if (dummyRow != NoSymbol)
        return dummyRow;
    for (Sym owner : column) {
        const Row& row = basicRow(owner);
        double a = row.coefficientFor(marker);
        if (!isRestricted(owner)) {
            if (third == NoSymbol || owner < third)
                third = owner;
        } else if (a < 0) {
            double ratio = -row.constant / a;
            if (ratio < r1 - Epsilon || (ratio <= r1 + Epsilon && owner < first)) {
                r1 = std::min(r1, ratio);
                first = owner;
            }
        } else {
            double ratio = row.constant / a;
            if (ratio < r2 - Epsilon || (ratio <= r2 + Epsilon && owner < second)) {
                r2 = std::min(r2, ratio);
                second = owner;
            }
        }
    }
    if (first != NoSymbol)
        return first;
    if (second != NoSymbol)
        return second;
    return third;
}

bool Solver::Impl::remove(const Constraint& constraint)
{
    uint32_t index = findConstraint(constraint);
    if (index == NoIndex)
        return false;
    ConstraintInfo info = std::move(m_infos[index]);
    m_infos[index].live = false;
    m_freeInfos.push_back(index);
    unplace(info.constraint, m_foreignConstraints);

    bool weak = info.level < Priority::Required;
    if (weak) {
        // Take the errors out of the objective, in their current form.
        Level* level = nullptr;
        for (Level& l : m_levels)
            if (l.priority == info.level)
                level = &l;
        for (Sym e : {info.marker, info.other}) {
            if (typeOf(e) != SymbolType::Error || !level)
                continue;
            if (const Row* basic = rowOf(e)) {
                level->row.addRow(*basic, -1.0);
                touch(*basic);
            } else {
                level->row.add(e, -1.0);
            }
        }
    }

    if (isBasic(info.marker)) {
        takeRow(info.marker);
    } else {
        Sym leaving = leavingRowForMarker(info.marker);
        if (leaving != NoSymbol) {
            pivot(info.marker, leaving);
            takeRow(info.marker);
        }
    }
    // Whatever is left of the constraint's own symbols is numerical dust.
    purgeSymbol(info.marker);
    if (info.other != NoSymbol) {
        if (isBasic(info.other))
            takeRow(info.other);
        purgeSymbol(info.other);
    }
    if (weak)
        releaseLevel(info.level);
    for (uint32_t v : info.variables)
        releaseVariable(v);
    m_infeasible.clear();
    optimize();
    // Symbols are never reused, so a solver that keeps changing piles up
    // empty slots; pack them once they outnumber the live ones.
    if (m_counter > 1024 && m_counter > 4 * (m_vars.size() - m_freeVars.size() + 2 * liveConstraints()))
        renumber();
    return true;
}

// Give the live symbols consecutive numbers, in their old order, so every
// comparison of ids (Bland's rule, sorted rows and columns) stays as it was.
void Solver::Impl::renumber()
{
    std::vector<uint64_t> number(m_counter + 1, 0);
    auto mark = [&](Sym s) {
        if (s != NoSymbol)
            number[indexOf(s)] = 1;
    };
    for (const VarInfo& info : m_vars)
        mark(info.symbol);
    for (const ConstraintInfo& info : m_infos) {
        if (!info.live)
            continue;
        mark(info.marker);
        mark(info.other);
    }
    for (const Level& level : m_levels)
        for (size_t i = 1; i < level.row.coefficients.size() && i <= m_counter; ++i)
            if (level.row.coefficients[i] != 0)
                number[i] = 1;
    for (size_t i = 1; i <= m_counter; ++i) {
        const Slot& slot = m_slots[i];
        if (slot.basic || !slot.column.empty())
            number[i] = 1;
        if (slot.basic)
            for (const Cell& cell : slot.row.cells)
                mark(cell.symbol);
    }
    uint64_t next = 0;
    for (size_t i = 1; i <= m_counter; ++i)
        if (number[i])
            number[i] = ++next;
    auto remap = [&](Sym s) { return s == NoSymbol ? s : (number[indexOf(s)] << 3) | (s & 7); };

    std::vector<Slot> slots(std::max<size_t>(64, 2 * (next + 1)));
    for (size_t i = 1; i <= m_counter; ++i) {
        if (!number[i])
            continue;
        Slot& from = m_slots[i];
        Slot& to = slots[number[i]];
        to.basic = from.basic;
        to.row = std::move(from.row);
        for (Cell& cell : to.row.cells)
            cell.symbol = remap(cell.symbol);
        to.column = std::move(from.column);
        for (Sym& owner : to.column)
            owner = remap(owner);
    }
    for (Level& level : m_levels) {
        std::vector<double> coefficients(slots.size(), 0.0);
        for (size_t i = 1; i < level.row.coefficients.size() && i <= m_counter; ++i)
            if (level.row.coefficients[i] != 0)
                coefficients[number[i]] = level.row.coefficients[i];
        level.row.coefficients = std::move(coefficients);
    }
    for (VarInfo& info : m_vars)
        info.symbol = remap(info.symbol);
    for (ConstraintInfo& info : m_infos) {
        if (!info.live)
            continue;
        info.marker = remap(info.marker);
        info.other = remap(info.other);
    }
    std::vector<Sym> touched;
    for (Sym s : m_touched)
        if (indexOf(s) <= m_counter && number[indexOf(s)])
            touched.push_back(remap(s));
    m_touched.swap(touched);
    m_infeasible.clear();
    m_slots = std::move(slots);
    m_counter = next;
}

// Shift the marker so that the constraint's constant grows by `amount` (in row
// terms): marker = marker' + amount / coefficient.
void Solver::Impl::shiftMarker(Sym marker, double delta)
{
    if (Row* basic = rowOf(marker)) {
        basic->constant -= delta;
        if (isRestricted(marker) && basic->constant < -Epsilon)
            m_infeasible.push_back(marker);
        return;
    }
    {
        for (Sym owner : columnOf(marker)) {
            Row& row = basicRow(owner);
            row.constant += row.coefficientFor(marker) * delta;
            if (isRestricted(owner) && row.constant < -Epsilon)
                m_infeasible.push_back(owner);
            if (typeOf(owner) == SymbolType::Dummy && !nearZero(row.constant))
                m_dummyBroken = true;
        }
    }
    for (Level& level : m_levels)
        level.row.constant += level.row.coefficientFor(marker) * delta;
}

bool Solver::Impl::changeConstant(const Constraint& constraint, double newConstant)
{
    uint32_t index = findConstraint(constraint);
    if (index == NoIndex || !usable(newConstant))
        return false;
    ConstraintInfo& info = m_infos[index];
    double delta = info.rowSign * (newConstant - info.constant) / info.markerCoefficient;
    if (delta == 0)
        return true;

    // A basic dummy belongs to an equality implied by the others: any other
    // constant contradicts them.
    if (typeOf(info.marker) == SymbolType::Dummy && isBasic(info.marker) && !nearZero(delta))
        return false;

    m_infeasible.clear();
    m_dummyBroken = false;
    shiftMarker(info.marker, delta);
    if (m_dummyBroken) {
        m_infeasible.clear();
        shiftMarker(info.marker, -delta);
        m_dummyBroken = false;
        return false;
    }
    std::vector<std::pair<Sym, Sym>> log;
    m_pivotLog = &log;
    bool feasible = dualOptimize();
    m_pivotLog = nullptr;
    m_infeasible.clear();
    if (feasible) {
        m_touched.clear(); // dual pivots keep the objective optimal
        info.constant = newConstant;
        return true;
    }
    // The new constant breaks a required constraint: go back to the old basis
    // and the old constant.
    undoPivots(log);
    shiftMarker(info.marker, -delta);
    m_infeasible.clear();
    m_touched.clear();
    m_dummyBroken = false;
    return false;
}

void Solver::Impl::updateVariables()
{
    for (const VarInfo& info : m_vars) {
        if (info.references == 0)
            continue;
        const Row* row = rowOf(info.symbol);
        double value = row ? row->constant : 0.0;
        info.variable.setValue(nearZero(value) ? 0.0 : value);
    }
}

void Solver::Impl::clear()
{
    releasePlacements();
    m_vars.clear();
    m_freeVars.clear();
    m_foreignVars.clear();
    m_infos.clear();
    m_freeInfos.clear();
    m_foreignConstraints.clear();
    m_edits.clear();
    // The slots keep their buffers for the next system.
    for (size_t i = 0; i <= m_counter && i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        slot.row.cells.clear();
        slot.row.constant = 0;
        slot.basic = false;
        slot.column.clear();
    }
    m_counter = 0;
    m_rowCount = 0;
    m_levels.clear();
    m_infeasible.clear();
    m_touched.clear();
}

Solver::Statistics Solver::Impl::statistics() const
{
    Statistics s;
    s.constraints = liveConstraints() - m_edits.size();
    s.editVariables = m_edits.size();
    s.variables = m_vars.size() - m_freeVars.size();
    s.rows = m_rowCount;
    s.levels = m_levels.size();
    for (const Level& level : m_levels)
        s.objectiveCells += size_t(std::count_if(level.row.coefficients.begin(), level.row.coefficients.end(),
                                                 [](double c) { return c != 0; }));
    for (size_t i = 0; i <= m_counter && i < m_slots.size(); ++i) {
        const Slot& slot = m_slots[i];
        if (slot.basic)
            s.cells += slot.row.cells.size();
        if (!slot.column.empty())
            ++s.columns;
        s.longestColumn = std::max(s.longestColumn, slot.column.size());
    }
    return s;
}

// ---------------------------------------------------------------------------
// Public face

Solver::Solver() : m_impl(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

AddResult Solver::addConstraint(const Constraint& constraint) { return m_impl->add(constraint); }
bool Solver::removeConstraint(const Constraint& constraint)
{
    // Edit constraints are the solver's own; they go with removeEditVariable.
    for (const auto& [variable, edit] : m_impl->m_edits)
        if (edit.constraint == constraint)
            return false;
    return m_impl->remove(constraint);
}
bool Solver::hasConstraint(const Constraint& constraint) const
{
    return m_impl->findConstraint(constraint) != Impl::NoIndex;
}
bool Solver::changeConstant(const Constraint& constraint, double newExpressionConstant)
{
    return m_impl->changeConstant(constraint, newExpressionConstant);
}

void Solver::addEditVariable(const Variable& variable, float priority)
{
    if (!(priority >= 1.0f) || m_impl->m_edits.count(variable))
        return;
    priority = std::min(priority, 999.0f);
    // Start the edit where the variable is, so adding it moves nothing.
    Constraint constraint(Expression(variable) - Expression(variable.value()), Relation::Equal, priority);
    if (m_impl->add(constraint) == AddResult::Added)
        m_impl->m_edits.emplace(variable, Impl::EditInfo{constraint, variable.value()});
}

void Solver::removeEditVariable(const Variable& variable)
{
    auto it = m_impl->m_edits.find(variable);
    if (it == m_impl->m_edits.end())
        return;
    Constraint constraint = it->second.constraint;
    m_impl->m_edits.erase(it);
    m_impl->remove(constraint);
}

bool Solver::hasEditVariable(const Variable& variable) const { return m_impl->m_edits.count(variable) > 0; }

void Solver::suggestValue(const Variable& variable, double value)
{
    auto it = m_impl->m_edits.find(variable);
    if (it == m_impl->m_edits.end() || !usable(value))
        return;
    if (m_impl->changeConstant(it->second.constraint, -value))
        it->second.value = value;
}

void Solver::updateVariables() { m_impl->updateVariables(); }
void Solver::reset() { m_impl->clear(); }
size_t Solver::constraintCount() const { return m_impl->liveConstraints() - m_impl->m_edits.size(); }
Solver::Statistics Solver::statistics() const { return m_impl->statistics(); }

} // namespace ui::layout
