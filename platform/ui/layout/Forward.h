#pragma once

// Forward declarations of the layout solver and visual format types.

namespace ui::layout {

enum class Attribute;
enum class Relation;
enum class AddResult;
class Variable;
struct Term;
class Expression;
class Constraint;
class Solver;
struct FormatConstraint;
struct FormatError;

} // namespace ui::layout
