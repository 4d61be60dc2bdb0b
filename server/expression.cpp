// A recursive-descent evaluator. Nesting is bounded so that no input can exhaust the stack.
#include "server/expression.h"

#include "net/byte_class.h"
#include "server/number.h"

namespace {

class Evaluator {
 public:
  explicit Evaluator(std::string_view text) : text_(text) {}

  Evaluation run() {
    const std::uint64_t value = binary(0);
    skip_blanks();
    if (!failed_ && pos_ != text_.size()) {
      fail();
    }
    if (failed_) {
      return {Evaluation::Outcome::syntax_error, 0};
    }
    if (divided_by_zero_) {
      return {Evaluation::Outcome::division_by_zero, 0};
    }
    return {Evaluation::Outcome::value, value};
  }

 private:
  // Binary operators by level, loosest first. shl and shr are the shifts in words, which a
  // client that takes ">" for a redirect can send.
  static constexpr std::string_view levels[][4] = {
      {"|"}, {"^"}, {"&"}, {"<<", ">>", "shl", "shr"}, {"+", "-"}, {"*", "/", "%"}};
  static constexpr int level_count = sizeof levels / sizeof levels[0];

  std::uint64_t binary(int level) {
    if (level == level_count) {
      return unary();
    }
    std::uint64_t left = binary(level + 1);
    for (std::string_view op; !failed_ && !(op = take_operator(level)).empty();) {
      left = apply(op, left, binary(level + 1));
    }
    return left;
  }

  std::string_view take_operator(int level) {
    skip_blanks();
    for (const std::string_view op : levels[level]) {
      if (!op.empty() && matches(op)) {
        pos_ += op.size();
        return op;
      }
    }
    return {};
  }

  // A word operator stands alone: "shl" in "1 shl 2", not the start of "shlx".
  bool matches(std::string_view op) const {
    if (text_.size() - pos_ < op.size()) {
      return false;
    }
    for (std::size_t i = 0; i < op.size(); ++i) {
      if ((text_[pos_ + i] | (is_ascii_letter(op[i]) ? 0x20 : 0)) != op[i]) {
        return false;
      }
    }
    const std::size_t after = pos_ + op.size();
    return !is_ascii_letter(op[0]) || after == text_.size() ||
           !(is_decimal_digit(text_[after]) || is_ascii_letter(text_[after]));
  }

  std::uint64_t apply(std::string_view op, std::uint64_t a, std::uint64_t b) {
    if (failed_) {
      return 0;
    }
    switch (op[0]) {
      case '|':
        return a | b;
      case '^':
        return a ^ b;
      case '&':
        return a & b;
      case '<':
        return b >= 64 ? 0 : a << b;
      case '>':
        return b >= 64 ? 0 : a >> b;
      case 's':
        return b >= 64 ? 0 : op == "shl" ? a << b : a >> b;
      case '+':
        return a + b;
      case '-':
        return a - b;
      case '*':
        return a * b;
      default:
        break;
    }
    if (b == 0) {
      // Parsing goes on: a text that is no expression is a syntax error all the same.
      divided_by_zero_ = true;
      return 0;
    }
    return op[0] == '/' ? a / b : a % b;
  }

  // Parentheses and unary operators nest; the number inside them does not count as a level.
  std::uint64_t unary() {
    skip_blanks();
    const char c = pos_ < text_.size() ? text_[pos_] : '\0';
    if (c != '-' && c != '~' && c != '+' && c != '(') {
      return number();
    }
    if (++depth_ > max_nesting) {
      fail();
      return 0;
    }
    std::uint64_t value = 0;
    if (c == '-' || c == '~' || c == '+') {
      ++pos_;
      const std::uint64_t operand = unary();
      value = c == '-' ? 0 - operand : c == '~' ? ~operand : operand;
    } else {
      ++pos_;
      value = binary(0);
      skip_blanks();
      if (pos_ < text_.size() && text_[pos_] == ')') {
        ++pos_;
      } else {
        fail();
      }
    }
    --depth_;
    return value;
  }

  std::uint64_t number() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (is_decimal_digit(text_[pos_]) || is_ascii_letter(text_[pos_]))) {
      ++pos_;
    }
    const auto value = parse_number(text_.substr(start, pos_ - start));
    if (!value) {
      fail();
      return 0;
    }
    return *value;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  void fail() { failed_ = true; }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;  // the text is no expression
  bool divided_by_zero_ = false;
};

}  // namespace

Evaluation evaluate(std::string_view text) {
  return Evaluator(text).run();
}
