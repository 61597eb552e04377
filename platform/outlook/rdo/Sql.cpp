/*
 * Turns the text of a SELECT query into column names and a tree of conditions, and tests rows
 * against that tree. Parse runs a Parser, which pulls one token at a time from its Lexer and
 * descends through Condition, Term and Factor, so NOT binds tighter than AND, and AND tighter than
 * OR. Matches walks the finished tree and asks the caller's valueOf for a column's value at each
 * comparison it reaches; Compare then decides by the kind of the literal. A fault in the query
 * travels up as false, with its text and position in error.
 */
#include "platform/outlook/rdo/Sql.h"

#include <cctype>
#include <charconv>

#include "platform/win/Text.h"

namespace rdo::sql {

namespace {

struct Token {
  enum class Type { End, Word, Name, Text, Number, Comma, Open, Close, Operator };
  Type type = Type::End;
  std::string value;  // word (as written), name, text (unquoted), number, operator
  // One-based byte offset of the token's first character; for End it is one past the last byte, so
  // an empty text gives 1.
  std::size_t position = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Reaching the end of the text is a success with type End, and further calls give End again;
  // false means only a malformed token.
  bool Next(Token& token, std::string& error) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    token = Token();
    token.position = pos_ + 1;
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    if (IsWordStart(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && IsWordPart(text_[pos_])) ++pos_;
      token.type = Token::Type::Word;
      token.value = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    // A minus belongs to a number only when a digit follows directly: -5 is one token, while "- 5"
    // is refused by the default case below.
    if ((c >= '0' && c <= '9') || (c == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9')) {
      const std::size_t start = pos_;
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      // Without this check 12abc would split into the number 12 and the word abc. The error points
      // at the first letter, here position 3.
      if (pos_ < text_.size() && IsWordPart(text_[pos_])) return Fail(error, "a number runs into a word");
      token.type = Token::Type::Number;
      token.value = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    switch (c) {
      case '"': {
        // Names have no escape: the next double quote ends them, whatever stands before it.
        const std::size_t end = text_.find('"', pos_ + 1);
        if (end == std::string_view::npos) return Fail(error, "a property name is not closed");
        token.type = Token::Type::Name;
        token.value = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        if (token.value.empty()) return Fail(error, "an empty property name");
        pos_ = end + 1;
        return true;
      }
      case '\'': {
        std::string value;
        std::size_t i = pos_ + 1;
        for (;;) {
          // pos_ has not moved yet, so the error points at the opening quote rather than at the
          // end of the text.
          if (i >= text_.size()) return Fail(error, "a text literal is not closed");
          if (text_[i] == '\'') {
            // Two quotes in a row are one quote of the text and do not end it. A literal of just
            // two quotes comes out empty, because its second quote has no third one after it.
            if (i + 1 < text_.size() && text_[i + 1] == '\'') {
              value += '\'';
              i += 2;
              continue;
            }
            break;
          }
          value += text_[i++];
        }
        token.type = Token::Type::Text;
        token.value = std::move(value);
        pos_ = i + 1;
        return true;
      }
      case ',': token.type = Token::Type::Comma; ++pos_; return true;
      case '(': token.type = Token::Type::Open; ++pos_; return true;
      case ')': token.type = Token::Type::Close; ++pos_; return true;
      case '=': token.type = Token::Type::Operator; token.value = "="; ++pos_; return true;
      case '<':
      case '>':
      case '!': {
        std::string op(1, c);
        // The longer operator wins, so "<=" never becomes "<" and a stray "=". Only "<" may be
        // followed by ">".
        if (pos_ + 1 < text_.size() && (text_[pos_ + 1] == '=' || (c == '<' && text_[pos_ + 1] == '>'))) {
          op += text_[pos_ + 1];
        }
        if (op == "!") return Fail(error, "\"!\" stands only in \"!=\"");
        pos_ += op.size();
        token.type = Token::Type::Operator;
        token.value = op;
        return true;
      }
      default: return Fail(error, "a character outside the query language");
    }
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsWordPart(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
  bool Fail(std::string& error, std::string_view what) {
    error = std::string(what) + " at position " + std::to_string(pos_ + 1);
    return false;
  }

  // A view, not a copy: the query text must outlive the lexer. Tokens copy what they carry.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Names in double quotes have another token type, so a column called "from" is not taken for the
// key word.
bool IsWord(const Token& token, std::string_view word) {
  return token.type == Token::Type::Word && win::ToUpper(token.value) == win::ToUpper(word);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  // On entry to each step token_ holds the first token not yet consumed. Columns go straight into
  // query, so after a failure it is half filled; Parse clears it.
  bool Run(Query& query, std::string& error) {
    if (!Advance(error)) return false;
    if (!IsWord(token_, "SELECT")) return Fail(error, "the query must begin with SELECT");
    if (!Advance(error)) return false;
    for (;;) {
      if (token_.type != Token::Type::Name) return Fail(error, "a column must be a property name in double quotes");
      if (query.columns.size() >= kMaxColumns) return Fail(error, "too many columns");
      query.columns.push_back(token_.value);
      if (!Advance(error)) return false;
      if (token_.type != Token::Type::Comma) break;
      if (!Advance(error)) return false;
    }
    if (!IsWord(token_, "FROM")) return Fail(error, "FROM expected after the columns");
    if (!Advance(error)) return false;
    if (!IsWord(token_, "Table")) return Fail(error, "the only table is \"Table\"");
    if (!Advance(error)) return false;
    if (IsWord(token_, "WHERE")) {
      if (!Advance(error)) return false;
      if (!Condition(query.where, 0, error)) return false;
    }
    if (token_.type != Token::Type::End) return Fail(error, "unexpected text after the query");
    return true;
  }

 private:
  bool Advance(std::string& error) { return lexer_.Next(token_, error); }
  // Uses the start of the current token, because the lexer has already moved past it.
  bool Fail(std::string& error, std::string_view what) {
    error = std::string(what) + " at position " + std::to_string(token_.position);
    return false;
  }

  // Chains lean left: a OR b OR c becomes Or(Or(a, b), c). The depth does not grow along such a
  // chain; kMaxComparisons bounds it instead, since each link brings at least one more comparison.
  bool Condition(std::unique_ptr<Expr>& out, int depth, std::string& error) {
    if (depth > kMaxDepth) return Fail(error, "the condition nests too deep");
    if (!Term(out, depth, error)) return false;
    while (IsWord(token_, "OR")) {
      if (!Advance(error)) return false;
      auto node = std::make_unique<Expr>();
      node->kind = Expr::Kind::Or;
      node->left = std::move(out);
      if (!Term(node->right, depth, error)) return false;
      out = std::move(node);
    }
    return true;
  }

  bool Term(std::unique_ptr<Expr>& out, int depth, std::string& error) {
    if (!Factor(out, depth, error)) return false;
    while (IsWord(token_, "AND")) {
      if (!Advance(error)) return false;
      auto node = std::make_unique<Expr>();
      node->kind = Expr::Kind::And;
      node->left = std::move(out);
      if (!Factor(node->right, depth, error)) return false;
      out = std::move(node);
    }
    return true;
  }

  // Expects token_ on the first token of the factor and leaves it on the first one after. NOT
  // takes just the next factor, so NOT a AND b is And(Not(a), b). Each NOT and each parenthesis
  // adds one to depth: 64 nested ones pass, the 65th is refused.
  bool Factor(std::unique_ptr<Expr>& out, int depth, std::string& error) {
    if (depth > kMaxDepth) return Fail(error, "the condition nests too deep");
    if (IsWord(token_, "NOT")) {
      if (!Advance(error)) return false;
      out = std::make_unique<Expr>();
      out->kind = Expr::Kind::Not;
      return Factor(out->left, depth + 1, error);
    }
    if (token_.type == Token::Type::Open) {
      if (!Advance(error) || !Condition(out, depth + 1, error)) return false;
      if (token_.type != Token::Type::Close) return Fail(error, "\")\" expected");
      return Advance(error);
    }
    if (token_.type != Token::Type::Name) {
      return Fail(error, "a condition must begin with a property name in double quotes");
    }
    // Counted over the whole query, not per parenthesis; the 1024th comparison passes and the next
    // is refused.
    if (++comparisons_ > kMaxComparisons) return Fail(error, "too many comparisons");
    out = std::make_unique<Expr>();
    out->kind = Expr::Kind::Compare;
    out->column = token_.value;
    if (!Advance(error)) return false;
    if (IsWord(token_, "LIKE")) {
      out->op = Expr::Op::Like;
    } else if (token_.type == Token::Type::Operator) {
      // A reference into token_, good only until the Advance below replaces the token.
      const std::string& op = token_.value;
      // The lexer makes no operators but these and ">=", so the last branch can only mean ">=".
      if (op == "=") out->op = Expr::Op::Equal;
      else if (op == "<>" || op == "!=") out->op = Expr::Op::NotEqual;
      else if (op == "<") out->op = Expr::Op::Less;
      else if (op == "<=") out->op = Expr::Op::LessEqual;
      else if (op == ">") out->op = Expr::Op::Greater;
      else out->op = Expr::Op::GreaterEqual;
    } else {
      return Fail(error, "a comparison operator expected");
    }
    if (!Advance(error)) return false;
    if (token_.type == Token::Type::Text) {
      out->literal = com::Variant(token_.value);
    } else if (token_.type == Token::Type::Number && out->op != Expr::Op::Like) {
      int64_t number = 0;
      const char* begin = token_.value.data();
      const char* end = begin + token_.value.size();
      const auto [ptr, ec] = std::from_chars(begin, end, number);
      // The lexer lets through only digits with an optional minus, so what fails here is overflow:
      // 9223372036854775807 passes, one more does not.
      if (ec != std::errc() || ptr != end) return Fail(error, "a number out of range");
      out->literal = com::Variant(number);
    } else if ((IsWord(token_, "TRUE") || IsWord(token_, "FALSE")) &&
               (out->op == Expr::Op::Equal || out->op == Expr::Op::NotEqual)) {
      // Flags have no order, so "<" or LIKE before TRUE ends in the error below.
      out->literal = com::Variant(IsWord(token_, "TRUE"));
    } else {
      return Fail(error, out->op == Expr::Op::Like ? "LIKE needs a text pattern" : "a literal value expected");
    }
    return Advance(error);
  }

  Lexer lexer_;
  Token token_;
  std::size_t comparisons_ = 0;
};

// Dates (VT_DATE) are not listed, so a date compared with an integer literal matches nothing.
bool IsNumeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_R4: case VT_R8: case VT_CY:
      return true;
    default:
      return false;
  }
}

// Built from == and < alone, so a type needs no other operators. Text arrives as the result of
// CompareNoCase set against 0.
template <class T>
bool Order(const T& a, const T& b, Expr::Op op) {
  switch (op) {
    case Expr::Op::Equal: return a == b;
    case Expr::Op::NotEqual: return !(a == b);
    case Expr::Op::Less: return a < b;
    case Expr::Op::LessEqual: return !(b < a);
    case Expr::Op::Greater: return b < a;
    case Expr::Op::GreaterEqual: return !(a < b);
    // Not reached from a parsed query: the parser allows LIKE only with a text literal, and
    // Compare sends that pair to Like.
    case Expr::Op::Like: return false;
  }
  return false;
}

// The literal's kind picks the branch, and a value of an unsuitable kind gives false before the
// operator is looked at.
bool Compare(const com::Variant& value, const Expr& expr) {
  const com::Variant& literal = expr.literal;
  try {
    if (literal.vt() == VT_BSTR) {
      if (value.vt() != VT_BSTR) return false;
      const std::string text = value.ToText();
      if (expr.op == Expr::Op::Like) return Like(text, literal.ToText());
      return Order(win::CompareNoCase(text, literal.ToText()), 0, expr.op);
    }
    if (literal.vt() == VT_BOOL) {
      if (value.vt() != VT_BOOL) return false;
      return Order(value.ToBool(), literal.ToBool(), expr.op);
    }
    // A flag counts as 1 or 0 here, so "x" = 1 finds the rows where x is true.
    if (value.vt() == VT_BOOL) return Order(value.ToBool() ? int64_t{1} : int64_t{0}, literal.ToInt64(), expr.op);
    if (!IsNumeric(value.vt())) return false;
    // Both sides become double so that fractions count: 2.5 is greater than the literal 2.
    return Order(value.ToDouble(), static_cast<double>(literal.ToInt64()), expr.op);
  } catch (...) {
    // A value the conversions refuse matches nothing; the query goes on with the next row.
    return false;
  }
}

}  // namespace

bool Parse(std::string_view text, Query& query, std::string& error) {
  query = Query();
  // Measured in bytes and checked before any token is read.
  if (text.size() > kMaxQueryLength) {
    error = "the query is too long";
    return false;
  }
  Parser parser(text);
  if (!parser.Run(query, error)) {
    query = Query();
    return false;
  }
  return true;
}

// Appends in reading order without clearing the list or dropping repeats: "a" = 1 OR "a" = 2 adds
// a twice.
void ConditionColumns(const Expr& expr, std::vector<std::string>& columns) {
  if (expr.kind == Expr::Kind::Compare) {
    columns.push_back(expr.column);
    return;
  }
  if (expr.left) ConditionColumns(*expr.left, columns);
  if (expr.right) ConditionColumns(*expr.right, columns);
}

// Stops as soon as the left side decides, so valueOf may not be called for every column. And and
// Or need both children, Not its left one; the parser always sets them.
bool Matches(const Expr& expr, const ValueOf& valueOf) {
  switch (expr.kind) {
    case Expr::Kind::And: return Matches(*expr.left, valueOf) && Matches(*expr.right, valueOf);
    case Expr::Kind::Or: return Matches(*expr.left, valueOf) || Matches(*expr.right, valueOf);
    // Turns a non-match into a match, missing values included: for a row without x, NOT "x" = 5
    // holds while "x" <> 5 does not.
    case Expr::Kind::Not: return !Matches(*expr.left, valueOf);
    case Expr::Kind::Compare: return Compare(valueOf(expr.column), expr);
  }
  return false;
}

bool Like(std::string_view text, std::string_view pattern) {
  const std::u16string t = win::Utf8ToUtf16(win::FoldCase(text));
  const std::u16string p = win::Utf8ToUtf16(win::FoldCase(pattern));
  // The greedy walk with one back-up point: linear in practice, at most |t| * |p| steps.
  std::size_t ti = 0, pi = 0, star = std::u16string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == u'_' || p[pi] == t[ti])) {
      ++ti;
      ++pi;
    } else if (pi < p.size() && p[pi] == u'%') {
      star = pi++;
      mark = ti;
    } else if (star != std::u16string::npos) {
      // Lets the last "%" take one more unit and tries the rest of the pattern again. With text
      // abcbd and pattern a%bd, the first b fits but c is not d; mark goes from 1 to 2, then to 3,
      // where bd fits.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'%') ++pi;
  // The text is used up, so anything but "%" left in the pattern means no match: ab does not match
  // ab_.
  return pi == p.size();
}

}  // namespace rdo::sql
