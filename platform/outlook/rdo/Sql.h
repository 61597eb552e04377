#pragma once
// The SQL that the programs send to MAPI tables, parsed for real:
//
//   query     := SELECT column { "," column } FROM Table [ WHERE condition ]
//   column    := a DASL name in double quotes ("DAV:id", "http://schemas.../proptag/0x3001001F")
//   condition := term { OR term }
//   term      := factor { AND factor }
//   factor    := NOT factor | "(" condition ")" | column operator literal
//   operator  := "=" | "<>" | "!=" | "<" | "<=" | ">" | ">=" | LIKE
//   literal   := 'text' (a quote inside doubled: 'O''Brien') | integer | TRUE | FALSE
//
// Key words and the table name compare without regard to letter case; blanks (spaces, tabs, line
// breaks) may stand between any two tokens. Anything else, a semicolon, a comment, a second
// statement, a literal where a column must stand, is refused with an error text. A literal is one
// token from its opening quote to its closing one, so no text inside it can change the query.
//
// Matching: a text compares with a text literal without regard to letter case (Unicode case
// folding); LIKE takes "%" for any run of characters and "_" for one. Numbers and flags compare
// with integer and TRUE / FALSE literals. A missing value, or one of another kind than the literal,
// matches nothing (also with "<>").
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"

namespace rdo::sql {

struct Expr {
  enum class Kind { Compare, And, Or, Not };
  enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like };

  Kind kind = Kind::Compare;
  // Compare
  std::string column;
  Op op = Op::Equal;
  com::Variant literal;  // VT_BSTR, VT_I8 or VT_BOOL
  // And, Or: both; Not: left
  std::unique_ptr<Expr> left;
  std::unique_ptr<Expr> right;
};

struct Query {
  std::vector<std::string> columns;
  std::unique_ptr<Expr> where;  // null: every row
};

// Limits that keep a hostile text from costing much: its length, the columns, the nesting and the
// number of comparisons (conditions are evaluated recursively).
inline constexpr std::size_t kMaxQueryLength = 64 * 1024;
inline constexpr std::size_t kMaxColumns = 256;
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxComparisons = 1024;

bool Parse(std::string_view text, Query& query, std::string& error);

// The columns a condition reads.
void ConditionColumns(const Expr& expr, std::vector<std::string>& columns);

using ValueOf = std::function<com::Variant(const std::string& column)>;
bool Matches(const Expr& expr, const ValueOf& valueOf);

// LIKE matching of a text against a pattern, without regard to letter case.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace rdo::sql
