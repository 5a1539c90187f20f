// Reading a constant expression: the lexer's significant token keys, precedence climbing.
#include <utility>

#include "engine/fsm/encoding/expression.hpp"
#include "engine/lexer/lexer.hpp"

namespace hdl_engine::fsm::encoding::expression {

namespace {

// Two-operand precedence from loosest (1) to tightest (11); 0 for anything else.
int precedence(std::string_view op) {
  struct Level {
    std::string_view op;
    int precedence;
  };
  // The whole token is compared, so the order of rows has no effect: "<" cannot match the row for
  // "<<".
  static constexpr Level kLevels[] = {
      {"||", 1},  {"or", 1},   {"nor", 1},  {"&&", 2},   {"and", 2},  {"nand", 2}, {"|", 3},
      {"^", 4},   {"~^", 4},   {"^~", 4},   {"xor", 4},  {"xnor", 4}, {"&", 5},    {"==", 6},
      {"!=", 6},  {"/=", 6},   {"=", 6},    {"===", 6},  {"!==", 6},  {"<", 7},    {">", 7},
      {"<=", 7},  {">=", 7},   {"<<", 8},   {">>", 8},   {"<<<", 8},  {">>>", 8},  {"sll", 8},
      {"srl", 8}, {"+", 9},    {"-", 9},    {"*", 10},   {"/", 10},   {"%", 10},   {"mod", 10},
      {"rem", 10}, {"**", 11}};
  for (const auto& level : kLevels)
    if (level.op == op) return level.precedence;
  // Zero ends the operator loop in expression(), which leaves tokens such as ")", "," or ":" to
  // the caller that expects them.
  return 0;
}

constexpr int kPower = 11;
// One above the tightest level, so a unary operand stops before any two-operand operator: -a ** b
// reads as (-a) ** b.
constexpr int kUnaryOperand = 12;

// "+" and "-" also stand in the precedence table. Position decides: primary() meets them where an
// operand starts, expression() after one.
bool is_unary(std::string_view op) {
  return op == "!" || op == "+" || op == "-" || op == "~" || op == "not" || op == "abs";
}

std::unique_ptr<Expression> boxed(Expression expression) {
  return std::make_unique<Expression>(std::move(expression));
}

}  // namespace

// The pointer refers into tokens and stays good when position moves on, which list() and primary()
// rely on when they advance first and test the token afterwards.
const std::string* Reader::peek() const {
  return position < tokens.size() ? &tokens[position] : nullptr;
}

bool Reader::next_is(std::string_view text) const {
  const std::string* next = peek();
  return next && *next == text;
}

std::optional<std::string> Reader::take() {
  if (position >= tokens.size()) return std::nullopt;
  return tokens[position++];
}

// Expects the opening bracket to be consumed already, and consumes the terminator itself. Needs at
// least one item, since an expression is read before any separator is looked at.
std::optional<std::vector<Expression>> Reader::list(char terminator, int depth) {
  std::vector<Expression> items;
  while (true) {
    auto item = expression(0, depth);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
    const std::string* next = peek();
    // The length test comes first because the tests below look at a single character, which an
    // empty token does not have.
    if (!next || next->size() != 1) return std::nullopt;
    ++position;
    if ((*next)[0] == terminator) return items;
    if ((*next)[0] != ',') return std::nullopt;
  }
}

// Reads one operand and the brackets that belong to it. A failure does not put position back, so a
// nullopt here ends the whole parse rather than inviting another attempt.
std::optional<Expression> Reader::primary(int depth) {
  if (position >= tokens.size()) return std::nullopt;
  std::string token = tokens[position++];

  if (token == "(") {
    auto inner = expression(0, depth + 1);
    if (!inner || !next_is(")")) return std::nullopt;
    ++position;
    // Parentheses get no node of their own; the shape of the tree already holds the grouping.
    return inner;
  }
  if (token == "{") {
    // Replication and concatenation both open with a brace and an expression, so the token after
    // the head decides. In {4{a, b}} the head 4 is followed by "{" and becomes the count; in {a,
    // b} the head is the first item.
    auto head = expression(0, depth + 1);
    if (!head) return std::nullopt;
    if (next_is("{")) {
      ++position;
      // list() takes the inner "}", which leaves the outer one to be checked here.
      auto items = list('}', depth + 1);
      if (!items || !next_is("}")) return std::nullopt;
      ++position;
      return Expression{Replication{std::move(*items), boxed(std::move(*head))}};
    }
    std::vector<Expression> items;
    items.push_back(std::move(*head));
    while (true) {
      const std::string* next = peek();
      if (!next || next->size() != 1) return std::nullopt;
      ++position;
      if (*next == "}") break;
      if (*next != ",") return std::nullopt;
      auto item = expression(0, depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return Expression{Concatenation{std::move(items)}};
  }
  if (is_unary(token)) {
    auto operand = expression(kUnaryOperand, depth + 1);
    if (!operand) return std::nullopt;
    return Expression{Unary{std::move(token), boxed(std::move(*operand))}};
  }

  // A SystemVerilog name qualified by its package (pkg::IDLE) is one name.
  while (!vhdl && next_is("::") && position + 1 < tokens.size()) {
    // Looping folds a longer path too: a, ::, b, ::, c becomes the one token a::b::c.
    token += "::" + tokens[position + 1];
    position += 2;
  }
  // A VHDL name selected through its library and package (work.ctl_pkg.S_IDLE) is the name
  // the package declares, which its use clause makes visible.
  if (vhdl && position + 3 < tokens.size() && tokens[position] == "." &&
      tokens[position + 2] == "." &&
      (token == "work" || (packages && packages->count(tokens[position + 1]) > 0))) {
    // With work already taken, position is at the first dot: the package is at +1, the second dot
    // at +2 and the name at +3, hence the step of four.
    token = tokens[position + 3];
    position += 4;
  } else if (vhdl && packages && position + 1 < tokens.size() && tokens[position] == "." &&
             packages->count(token) > 0) {
    // The same name selected through the package alone (use work.ctl_pkg;).
    token = tokens[position + 1];
    position += 2;
  }

  // A cast's parenthesised operand, after the type text.
  const auto cast = [&](std::string type_text) -> std::optional<Expression> {
    if (!next_is("(")) return std::nullopt;
    ++position;
    auto operand = expression(0, depth + 1);
    if (!operand || !next_is(")")) return std::nullopt;
    ++position;
    return Expression{Cast{std::move(type_text), boxed(std::move(*operand))}};
  };
  if (next_is("'")) {
    ++position;
    return cast(std::move(token));
  }
  // Here the tick is the end of the token itself rather than a token of its own. It is cut off so
  // that both forms give Cast the same type text.
  if (!token.empty() && token.back() == '\'' && next_is("(")) {
    token.pop_back();
    return cast(std::move(token));
  }
  if (next_is("(")) {
    ++position;
    auto arguments = list(')', depth + 1);
    if (!arguments) return std::nullopt;
    return Expression{Call{std::move(token), std::move(*arguments)}};
  }
  // VHDL's x"0F" arrives as a word and a string; the literal reader wants them as one.
  if (const std::string* next = peek(); vhdl && next && !next->empty() && next->front() == '"') {
    token += *next;
    ++position;
  }
  return Expression{Leaf{std::move(token)}};
}

// Precedence climbing: minimum is the loosest level this call may consume. In a + b * c the right
// side of "+" (9) is read with minimum 10 and takes b * c. In a - b - c it stops at the second
// "-", and the loop builds (a - b) - c.
std::optional<Expression> Reader::expression(int minimum, int depth) {
  // Bounds the recursion on deeply nested input. A flat chain of equal operators loops instead, so
  // its length does not add depth.
  if (depth > max_depth) return std::nullopt;
  auto left = primary(depth);
  if (!left) return std::nullopt;
  while (const std::string* next = peek()) {
    const int level = precedence(*next);
    if (level == 0 || level < minimum) break;
    std::string op = *next;
    ++position;
    // Passing the same level for "**" groups it to the right: 2 ** 3 ** 2 reads as 2 ** (3 ** 2).
    auto right = expression(level == kPower ? kPower : level + 1, depth + 1);
    if (!right) return std::nullopt;
    left = Expression{Binary{std::move(op), boxed(std::move(*left)), boxed(std::move(*right))}};
  }
  // An operand read with a higher minimum leaves "?" alone, so a + b ? c : d tests the whole sum.
  if (minimum == 0 && next_is("?")) {
    ++position;
    auto then = expression(0, depth + 1);
    if (!then || !next_is(":")) return std::nullopt;
    ++position;
    auto otherwise = expression(0, depth + 1);
    if (!otherwise) return std::nullopt;
    left = Expression{Conditional{boxed(std::move(*left)), boxed(std::move(*then)),
                                  boxed(std::move(*otherwise))}};
  }
  return left;
}

std::optional<Expression> parse(std::string_view text, lexer::Language language,
                                const std::set<std::string>* packages) {
  const lexer::TokenList lexed = lexer::lex(std::string(text), language);
  std::vector<std::string> keys;
  for (const auto& token : lexed) {
    if (token.kind == lexer::Kind::comment || token.kind == lexer::Kind::space) continue;
    // Tested before the push, so exactly max_tokens significant tokens are still accepted.
    if (keys.size() == max_tokens) return std::nullopt;
    keys.push_back(token.key(language));
  }
  // An empty set becomes null, so primary() has a single case for having no packages.
  Reader reader(std::move(keys), language == lexer::Language::vhdl,
                packages && !packages->empty() ? packages : nullptr);
  auto expression = reader.expression(0, 0);
  // Tokens left over make the text invalid: in "a b" the expression ends after a, and the result
  // is nullopt.
  if (!expression || reader.position != reader.tokens.size()) return std::nullopt;
  return expression;
}

}  // namespace hdl_engine::fsm::encoding::expression
