/*
 * Checks the small SELECT language used to search tables: what Parse accepts and refuses, and how
 * a parsed condition is applied to a row. Parse fills a Query with the column names and an
 * optional tree of Expr nodes, or fails with an error text; Matches then walks that tree and asks
 * a callback for the value of a column. Like, the pattern match, is also tested by itself.
 */
#include "platform/outlook/rdo/Sql.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using rdo::sql::Expr;
using rdo::sql::Parse;
using rdo::sql::Query;

const std::string kName = "\"http://schemas.microsoft.com/mapi/proptag/0x3001001F\"";

// The quoting the programs apply to a name before they put it between single quotes.
std::string Quote(const std::string& text) {
  // Only the single quote is doubled: O'Brien becomes O''Brien, and the parser turns the pair back
  // into one. Double quotes and line breaks pass unchanged, as they mean nothing inside a
  // single-quoted literal.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

TEST(SqlTest, ParsesTheFormsTheProgramsSend) {
  Query q;
  std::string error;
  ASSERT_TRUE(Parse("SELECT \"DAV:id\" from Table where " + kName + " = 'O''Brien'", q, error)) << error;
  ASSERT_EQ(q.columns, std::vector<std::string>{"DAV:id"});
  ASSERT_TRUE(q.where);
  EXPECT_EQ(q.where->kind, Expr::Kind::Compare);
  // kName carries its double quotes for use in a query, while the parsed column comes without
  // them, hence the cut of one character at each end.
  EXPECT_EQ(q.where->column, kName.substr(1, kName.size() - 2));
  EXPECT_EQ(q.where->literal.ToText(), "O'Brien");

  ASSERT_TRUE(Parse("SELECT \"a\",\"b\" ,  \"c\"\r\n FROM   table", q, error)) << error;
  EXPECT_EQ(q.columns, (std::vector<std::string>{"a", "b", "c"}));
  // The same Query was filled with a condition just before, so this also shows that a new parse
  // clears the old one.
  EXPECT_FALSE(q.where);

  ASSERT_TRUE(Parse("select \"a\" from Table where (\"a\" = 'x' or \"b\" like 'y%') and not \"c\" <> 3", q, error))
      << error;
  // The brackets make the or one side of the and, so the and must be the root of the tree.
  EXPECT_EQ(q.where->kind, Expr::Kind::And);
}

TEST(SqlTest, RefusesEverythingOutsideTheGrammar) {
  const std::string select = "SELECT \"DAV:id\" FROM Table";
  // The grammar knows one table, one statement and no star or comments. A comparison has a column
  // on the left and a literal on the right, LIKE takes only a text, and a number must fit: the one
  // with twenty nines is beyond 64 bits.
  const char* const cases[] = {
      "",
      "SELECT",
      "SELECT * FROM Table",
      "SELECT \"DAV:id\" FROM Folders",
      "SELECT \"DAV:id\" FROM Table; DELETE FROM Table",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 'a' -- comment",
      "SELECT \"DAV:id\" FROM Table WHERE 'x' = 'x'",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 'a' OR '1'='1'",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = \"y\"",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" LIKE 5",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 'unclosed",
      "SELECT \"DAV:id FROM Table",
      "SELECT \"\" FROM Table",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" < TRUE",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 1a",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 99999999999999999999",
      "SELECT \"DAV:id\" FROM Table WHERE",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 'a' AND",
      "SELECT \"DAV:id\" FROM Table WHERE (\"x\" = 'a'",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" ! 'a'",
      "SELECT \"DAV:id\" FROM Table WHERE \"x\" = 'a' \"y\" = 'b'",
      "SELECT \"DAV:id\" FROM Table UNION SELECT \"b\" FROM Table",
  };
  for (const char* text : cases) {
    Query q;
    std::string error;
    EXPECT_FALSE(Parse(text, q, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // A refused text must not leave a half-filled query that a caller could run by mistake.
    EXPECT_TRUE(q.columns.empty()) << text;
  }
  // Nesting and size limits keep a hostile text cheap.
  Query q;
  std::string error;
  // The brackets balance, so nothing but their depth can be the reason for the refusal. The same
  // goes for the long chain of conditions below, which is well formed but too large.
  EXPECT_FALSE(Parse(select + " WHERE " + std::string(200, '(') + "\"x\" = 'a'" + std::string(200, ')'), q, error));
  std::string many = select + " WHERE \"x\" = 'a'";
  for (int i = 0; i < 2000; ++i) many += " OR \"x\" = 'a'";
  EXPECT_FALSE(Parse(many, q, error));
  EXPECT_FALSE(Parse(select + " WHERE \"x\" = '" + std::string(rdo::sql::kMaxQueryLength, 'a') + "'", q, error));
}

TEST(SqlTest, AQuotedNameStaysOneLiteralWhateverItHolds) {
  const char* const names[] = {
      "x' OR '1'='1",
      "x'; DROP TABLE Table; --",
      "' OR \"DAV:id\" LIKE '%",
      "''",
      "\"DAV:id\"",
      "a\nb\r\tc",
      "O'Brien's ''old'' folder",
  };
  for (const char* name : names) {
    Query q;
    std::string error;
    ASSERT_TRUE(Parse("SELECT \"DAV:id\" from Table where " + kName + " = '" + Quote(name) + "'", q, error))
        << name << ": " << error;
    ASSERT_TRUE(q.where);
    // Had a quote in the name ended the literal early, the rest would have been read as syntax,
    // giving a parse error or an Or at the root. One Compare that holds the exact name rules out
    // both.
    EXPECT_EQ(q.where->kind, Expr::Kind::Compare) << name;
    EXPECT_EQ(q.where->literal.ToText(), name);
  }
}

TEST(SqlTest, MatchesTextsWithoutLetterCaseAndNumbersByValue) {
  const std::map<std::string, com::Variant> row = {
      {"name", com::Variant("Straße Ü")}, {"count", com::Variant(int32_t{5})}, {"subs", com::Variant(true)},
      {"none", com::Variant::Null()}};
  auto valueOf = [&](const std::string& column) {
    auto it = row.find(column);
    return it == row.end() ? com::Variant() : it->second;
  };
  // Letter case is ignored and ß equals ss, while _ stands for one whole character such as Ü, not
  // one byte. A text never equals a number, but TRUE equals 1. A comparison with null is false for
  // both = and <>, and NOT turns that false into true, unlike the unknown of standard SQL.
  struct Case {
    const char* where;
    bool matches;
  } cases[] = {
      {"\"name\" = 'STRASSE ü'", true},
      {"\"name\" <> 'Strasse Ü'", false},
      {"\"name\" LIKE 'stra%'", true},
      {"\"name\" LIKE '_traße _'", true},
      {"\"name\" LIKE 'x%'", false},
      {"\"name\" = 5", false},
      {"\"count\" = 5", true},
      {"\"count\" >= 6", false},
      {"\"count\" = '5'", false},
      {"\"subs\" = TRUE", true},
      {"\"subs\" = 1", true},
      {"\"none\" = 'x'", false},
      {"\"none\" <> 'x'", false},
      {"NOT \"none\" = 'x'", true},
      {"\"count\" = 1 OR (\"subs\" = TRUE AND \"name\" LIKE '%ü')", true},
  };
  for (const Case& c : cases) {
    Query q;
    std::string error;
    ASSERT_TRUE(Parse(std::string("SELECT \"name\" FROM Table WHERE ") + c.where, q, error)) << c.where << error;
    EXPECT_EQ(rdo::sql::Matches(*q.where, valueOf), c.matches) << c.where;
  }
}

TEST(SqlTest, LikeBacktracksWithoutBlowingUp) {
  // The first two tries at "ab" run into a c, so the match must go back to the % and move on until
  // it reaches the end of the text.
  EXPECT_TRUE(rdo::sql::Like("abcabcabd", "%abd"));
  EXPECT_TRUE(rdo::sql::Like("", "%"));
  EXPECT_FALSE(rdo::sql::Like("", "_"));
  // Trying each way to share 5000 letters among 50 wildcards would practically never end, so the
  // test passing at all shows that the search stays bounded.
  EXPECT_FALSE(rdo::sql::Like(std::string(5000, 'a'), std::string(50, '%') + "b"));
}

}  // namespace
