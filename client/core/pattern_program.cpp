// Compiling a line pattern: parsed into a tree, then emitted backwards as steps, each part given
// the step it goes on to.
#include "client/core/pattern_program.h"

#include <utility>

#include "net/byte_class.h"

namespace {

// Bounds that keep a pattern's program, and so the cost of each byte judged, small.
constexpr int most_count = 1000;
// Past the automaton's bound on states a byte costs a pass over the program's steps: this bound
// keeps that pass short enough (some microseconds) that a receive is judged in a fraction of a
// second whatever the pattern, so that the client stays quick to signals and time limits.
constexpr std::size_t most_steps = 1024;
// Each open parenthesis adds a round of calls from choice down to group, and the Emitter later
// recurses through the same tree, so this bounds the stack that both use. The 201st level is
// refused.
constexpr int deepest_nesting = 200;

using ByteSet = std::bitset<256>;

// One part of the parsed pattern, owning the parts below it. Which of the other fields mean
// something depends on kind. The parser also returns a default node, of kind empty, after a
// failure, when the tree is thrown away anyway.
struct Node {
  enum class Kind { empty, bytes, sequence, choice, repeat, assertion };
  Kind kind = Kind::empty;
  std::vector<Node> parts;  // sequence, choice; repeat: the one repeated
  ByteSet set;              // bytes
  int least = 0;            // repeat
  int most = -1;            // repeat; -1: no bound
  PatternStep::Kind assertion = PatternStep::Kind::text_start;
};

Node bytes_node(const ByteSet& set) {
  Node node;
  node.kind = Node::Kind::bytes;
  node.set = set;
  return node;
}

ByteSet one_byte(unsigned char byte) {
  ByteSet set;
  set.set(byte);
  return set;
}

// Both ends are included. The counter is an int because an unsigned char could never pass a last
// of 255, and the loop would not end.
ByteSet range(int first, int last) {
  ByteSet set;
  for (int byte = first; byte <= last; ++byte) {
    set.set(static_cast<std::size_t>(byte));
  }
  return set;
}

// The bytes of one of the system's byte classes.
ByteSet members(bool (*of_class)(char)) {
  ByteSet set;
  for (int byte = 0; byte < 256; ++byte) {
    set[static_cast<std::size_t>(byte)] = of_class(static_cast<char>(byte));
  }
  return set;
}

ByteSet digits() {
  return members(is_decimal_digit);
}

ByteSet word_bytes() {
  return members(is_ascii_letter) | digits() | one_byte('_');
}

ByteSet spaces() {
  return members(is_whitespace);
}

// A recursive descent over the text with one cursor, at_: choice calls sequence, sequence calls
// term, term calls atom, and a group calls choice again. A failure is not thrown: fail() notes it
// and moves the cursor to the end, so the loops stop and the calls return, and parse() then drops
// the tree.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Node> parse(std::string& failure) {
    Node whole = choice();
    // With no failure, choice() stops before the end only at a ), since sequence() takes what is
    // neither | nor ) and choice() takes each |. Here no group is open that the ) could close.
    if (failure_.empty() && at_ < text_.size()) {
      fail("unmatched )");
    }
    if (!failure_.empty()) {
      failure = failure_;
      return std::nullopt;
    }
    return whole;
  }

 private:
  Node choice() {
    Node first = sequence();
    if (!more() || peek() != '|') {
      return first;
    }
    Node node;
    node.kind = Node::Kind::choice;
    // An alternative may be empty: a| gets a second sequence without parts, which matches without
    // taking a byte.
    node.parts.push_back(std::move(first));
    while (ok() && more() && peek() == '|') {
      ++at_;
      node.parts.push_back(sequence());
    }
    return node;
  }

  Node sequence() {
    Node node;
    node.kind = Node::Kind::sequence;
    while (ok() && more() && peek() != '|' && peek() != ')') {
      node.parts.push_back(term());
    }
    return node;
  }

  Node term() {
    bool repeatable = true;
    Node node = atom(repeatable);
    // On failure the cursor is at the end or past it, so ok() is asked before the text is looked
    // at again.
    if (!ok() || !quantifier_next()) {
      return node;
    }
    if (!repeatable) {
      fail("nothing to repeat before " + std::string(1, peek()));
      return node;
    }
    Node repeat;
    repeat.kind = Node::Kind::repeat;
    read_counts(repeat.least, repeat.most);
    repeat.parts.push_back(std::move(node));
    if (ok() && more() && peek() == '?') {
      ++at_;  // lazy: the same lines match
    }
    if (ok() && quantifier_next()) {
      fail("nothing to repeat before " + std::string(1, peek()));
    }
    return repeat;
  }

  Node atom(bool& repeatable) {
    // Read without a bounds check: sequence() calls term() only while a byte is left.
    const char c = text_[at_++];
    switch (c) {
      case '^':
        repeatable = false;
        return assertion(PatternStep::Kind::text_start);
      case '$':
        repeatable = false;
        return assertion(PatternStep::Kind::text_end);
      case '.':
        return bytes_node(~(one_byte('\n') | one_byte('\r')));
      case '(':
        return group();
      case '[':
        return byte_class();
      case '\\':
        return escape_outside(repeatable);
      case '*':
      case '+':
      case '?':
        fail(std::string("nothing to repeat before ") + c);
        return {};
      case '{':
        // The cursor goes back so that quantifier_next() sees the brace itself. {2} with nothing
        // before it is refused, while the brace of {x is taken as a plain byte.
        --at_;
        if (quantifier_next()) {
          fail("nothing to repeat before {");
          return {};
        }
        ++at_;
        return bytes_node(one_byte('{'));
      default:
        return bytes_node(one_byte(static_cast<unsigned char>(c)));
    }
  }

  Node assertion(PatternStep::Kind kind) {
    Node node;
    node.kind = Node::Kind::assertion;
    node.assertion = kind;
    return node;
  }

  Node group() {
    if (++depth_ > deepest_nesting) {
      fail("parentheses nested too deep");
      return {};
    }
    // The order of these tests matters: ?<= and ?<! also begin with ?<, and would be taken for the
    // start of a group name if that were tested first.
    if (text_.substr(at_, 2) == "?:") {
      at_ += 2;
    } else if (text_.substr(at_, 2) == "?=" || text_.substr(at_, 2) == "?!" ||
               text_.substr(at_, 3) == "?<=" || text_.substr(at_, 3) == "?<!") {
      fail("lookahead and lookbehind cannot be judged in linear time");
      return {};
    } else if (text_.substr(at_, 2) == "?<") {
      const std::size_t close = text_.find('>', at_);
      if (close == std::string_view::npos) {
        fail("a group name without its >");
        return {};
      }
      // The name is skipped and not kept: groups serve only to hold parts together, and leave no
      // node of their own.
      at_ = close + 1;
    } else if (more() && peek() == '?') {
      fail("unknown group (?" + std::string(text_.substr(at_ + 1, 1)) + "");
      return {};
    }
    Node inside = choice();
    if (ok() && (!more() || peek() != ')')) {
      fail("missing )");
    }
    ++at_;
    --depth_;
    return inside;
  }

  Node byte_class() {
    bool negated = false;
    if (more() && peek() == '^') {
      negated = true;
      ++at_;
    }
    ByteSet set;
    // A ] ends the class even as its first member, so [] is the empty set, which no byte matches,
    // and [^] takes any byte, line ends included.
    while (ok() && more() && peek() != ']') {
      ByteSet first;
      const std::optional<unsigned char> low = class_atom(first);
      // A dash makes a range only between two members: in [a-] it is followed by the ] and is
      // taken as a byte in the next round. The test for the dash comes before the look past it,
      // because substr throws when it begins beyond the end of the text.
      if (low && text_.substr(at_, 1) == "-" && text_.substr(at_ + 1, 1) != "]" &&
          at_ + 1 < text_.size()) {
        ++at_;
        ByteSet second;
        const std::optional<unsigned char> high = class_atom(second);
        if (!high) {
          set |= first | one_byte('-') | second;  // a class escape ends no range
        } else if (*high < *low) {
          // The ends are compared as unsigned bytes, so those above 127 sort after ASCII. [a-f]
          // gives 97 to 102, six bytes, while [f-a] is refused.
          fail("a range out of order in [...]");
        } else {
          set |= range(*low, *high);
        }
        continue;
      }
      set |= first;
    }
    if (ok() && !more()) {
      fail("missing ]");
    }
    ++at_;
    return bytes_node(negated ? ~set : set);
  }

  // One member of a class: a byte, which is returned, or a class escape (\d), which is not.
  std::optional<unsigned char> class_atom(ByteSet& set) {
    const char c = text_[at_++];
    if (c != '\\') {
      set = one_byte(static_cast<unsigned char>(c));
      return static_cast<unsigned char>(c);
    }
    // Inside a class \b is the backspace byte; outside one, escape_outside() takes it as a word
    // boundary before escape() is asked.
    if (more() && peek() == 'b') {
      ++at_;
      set = one_byte('\b');
      return '\b';
    }
    return escape(set);
  }

  Node escape_outside(bool& repeatable) {
    if (more() && (peek() == 'b' || peek() == 'B')) {
      repeatable = false;
      return assertion(text_[at_++] == 'b' ? PatternStep::Kind::word_boundary
                                           : PatternStep::Kind::not_word_boundary);
    }
    ByteSet set;
    // The returned byte is not needed, as the set already holds it. After a failure the set is
    // empty, but so is the use of the node, since parse() returns no tree.
    escape(set);
    return bytes_node(set);
  }

  // The escape after a backslash: its set, and its byte where it stands for one.
  std::optional<unsigned char> escape(ByteSet& set) {
    if (!more()) {
      fail("\\ at the end");
      return std::nullopt;
    }
    const char c = text_[at_++];
    const std::pair<char, ByteSet> classes[] = {{'d', digits()},     {'D', ~digits()},
                                                {'w', word_bytes()}, {'W', ~word_bytes()},
                                                {'s', spaces()},     {'S', ~spaces()}};
    // The class letters are looked for first, because escaped_byte() refuses letters that it has
    // no meaning for, d and w among them.
    for (const auto& [letter, members] : classes) {
      if (c == letter) {
        set = members;
        return std::nullopt;
      }
    }
    const std::optional<unsigned char> byte = escaped_byte(c);
    if (byte) {
      set = one_byte(*byte);
    }
    return byte;
  }

  std::optional<unsigned char> escaped_byte(char c) {
    switch (c) {
      case 't':
        return '\t';
      case 'n':
        return '\n';
      case 'v':
        return '\v';
      case 'f':
        return '\f';
      case 'r':
        return '\r';
      case '0':
        if (more() && is_decimal_digit(peek())) {
          fail("octal escapes are not taken");
          return std::nullopt;
        }
        return '\0';
      case 'c':
        if (more() && is_ascii_letter(peek())) {
          // Upper and lower case give the same control byte: J is 74 and j is 106, and both leave
          // 10, the line feed.
          return static_cast<unsigned char>(text_[at_++] % 32);
        }
        fail("\\c needs a letter");
        return std::nullopt;
      case 'x':
        return hex_escape(2, "\\x needs two hex digits");
      case 'u':
        return hex_escape(4, "\\u needs four hex digits, at most 00FF for a byte");
      case 'k':
        fail("back-references cannot be judged in linear time");
        return std::nullopt;
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      fail("back-references cannot be judged in linear time");
      return std::nullopt;
    }
    if (is_decimal_digit(c) || is_ascii_letter(c)) {
      fail(std::string("unknown escape \\") + c);
      return std::nullopt;
    }
    return static_cast<unsigned char>(c);
  }

  std::optional<unsigned char> hex_escape(std::size_t digits_wanted, const char* rule) {
    int value = 0;
    for (std::size_t i = 0; i < digits_wanted; ++i) {
      // The digits are read ahead of the cursor, which moves only once the whole escape is good.
      // \x41 gives 4 * 16 + 1 = 65, the letter A.
      const int digit = at_ + i < text_.size() ? hex_digit_value(text_[at_ + i]) : -1;
      if (digit < 0) {
        fail(rule);
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    if (value > 0xFF) {
      fail(rule);
      return std::nullopt;
    }
    at_ += digits_wanted;
    return static_cast<unsigned char>(value);
  }

  // Whether a quantifier begins here: *, +, ?, or {n}, {n,} or {n,m} whole; another { is a byte.
  bool quantifier_next() const {
    if (!more()) {
      return false;
    }
    const char c = peek();
    if (c == '*' || c == '+' || c == '?') {
      return true;
    }
    if (c != '{') {
      return false;
    }
    // Looks ahead with an index of its own and leaves the cursor alone. At least one digit must
    // follow the brace, so {,5} is no quantifier and its brace is a plain byte.
    std::size_t i = at_ + 1;
    const std::size_t first = i;
    while (i < text_.size() && is_decimal_digit(text_[i])) {
      ++i;
    }
    if (i == first) {
      return false;
    }
    if (i < text_.size() && text_[i] == ',') {
      ++i;
      while (i < text_.size() && is_decimal_digit(text_[i])) {
        ++i;
      }
    }
    return i < text_.size() && text_[i] == '}';
  }

  void read_counts(int& least, int& most) {
    // To be called only where quantifier_next() has said yes: the form up to the } is then known
    // to be whole, and is not checked again here.
    const char c = text_[at_++];
    if (c != '{') {
      least = c == '+' ? 1 : 0;
      most = c == '?' ? 1 : -1;
      return;
    }
    least = count();
    most = least;
    if (peek() == ',') {
      ++at_;
      most = is_decimal_digit(peek()) ? count() : -1;
    }
    ++at_;  // the }
    if (most >= 0 && most < least) {
      fail("counts out of order in {" + std::to_string(least) + "," + std::to_string(most) + "}");
    }
  }

  int count() {
    int value = 0;
    while (is_decimal_digit(peek())) {
      // The value is held at 1001 once it passes the bound, so a long row of digits cannot
      // overflow: 12345 goes 1, 12, 123, 1001, 1001 and is refused, while 1000 passes.
      value = std::min(value * 10 + (text_[at_++] - '0'), most_count + 1);
    }
    if (value > most_count) {
      fail("a count above " + std::to_string(most_count));
    }
    return value;
  }

  bool more() const { return at_ < text_.size(); }
  // Gives a zero byte at the end, which a zero byte in the pattern looks just like; more() tells
  // the two apart.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool ok() const { return failure_.empty(); }
  void fail(std::string why) {
    // Only the first failure is kept, since later ones may merely follow from the cursor having
    // been moved to the end.
    if (failure_.empty()) {
      failure_ = std::move(why);
      at_ = text_.size();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
  std::string failure_;
};

// Emits each node backwards: given the step it goes on to, it returns the step it begins at.
class Emitter {
 public:
  explicit Emitter(PatternProgram& program) : program_(program) {}

  bool too_large() const { return too_large_; }

  // Working backwards means that a step's target mostly exists before the step does. With the
  // found step at 0, ab puts b at 1 going on to 0, then a at 2 going on to 1, and begins at 2.
  std::uint32_t emit(const Node& node, std::uint32_t next) {
    // Once the program is too large nothing more is added, and the indexes returned no longer
    // matter, as compile_pattern drops the program.
    if (too_large_) {
      return next;
    }
    switch (node.kind) {
      case Node::Kind::empty:
        return next;
      case Node::Kind::bytes: {
        program_.sets.push_back(node.set);
        PatternStep step{PatternStep::Kind::byte_set, next};
        step.set = static_cast<std::uint32_t>(program_.sets.size() - 1);
        return add(step);
      }
      case Node::Kind::assertion:
        program_.word_tests = program_.word_tests ||
                              node.assertion == PatternStep::Kind::word_boundary ||
                              node.assertion == PatternStep::Kind::not_word_boundary;
        return add({node.assertion, next});
      case Node::Kind::sequence:
        for (auto part = node.parts.rbegin(); part != node.parts.rend(); ++part) {
          next = emit(*part, next);
        }
        return next;
      case Node::Kind::choice: {
        // Built from the last alternative: a|b|c becomes a fork between a and a second fork,
        // between b and c. Each alternative goes on to the same next step.
        std::uint32_t entry = emit(node.parts.back(), next);
        for (std::size_t i = node.parts.size() - 1; i-- > 0;) {
          entry = add({PatternStep::Kind::fork, emit(node.parts[i], next), entry});
        }
        return entry;
      }
      case Node::Kind::repeat:
        return emit_repeat(node, next);
    }
    return next;
  }

 private:
  std::uint32_t emit_repeat(const Node& node, std::uint32_t next) {
    const Node& part = node.parts.front();
    std::uint32_t entry = next;
    if (node.most < 0) {
      // A loop: a fork that takes the part once more, or goes on.
      const std::uint32_t loop = add({PatternStep::Kind::fork, 0, next});
      // When the program is full, add() returns 0, which is the found step and not a fork, so it
      // must not be patched below.
      if (too_large_) {
        return next;
      }
      const std::uint32_t body = emit(part, loop);
      // The fork had to exist before the part, which leads back to it, so its way in is filled in
      // now, by index because the vector may have moved meanwhile. A part that can match nothing,
      // as in (a*)*, closes a ring of forks that takes no byte: whoever follows forks must visit
      // each step just once.
      program_.steps[loop].next = body;
      entry = loop;
    } else {
      // The optional copies are nested, and each fork can leave straight for the step after the
      // repeat. a{2,4} gets two such forks here, and the loop below puts two required copies
      // before them. {0} adds no steps at all.
      for (int i = node.least; i < node.most && !too_large_; ++i) {
        entry = add({PatternStep::Kind::fork, emit(part, entry), next});
      }
    }
    for (int i = 0; i < node.least && !too_large_; ++i) {
      // Each round emits a fresh copy of the part, with steps and sets of its own, as a step has
      // no counter. This is how counts make a program grow.
      entry = emit(part, entry);
    }
    return entry;
  }

  std::uint32_t add(PatternStep step) {
    if (program_.steps.size() >= most_steps) {
      too_large_ = true;
      return 0;
    }
    program_.steps.push_back(step);
    return static_cast<std::uint32_t>(program_.steps.size() - 1);
  }

  PatternProgram& program_;
  bool too_large_ = false;
};

}  // namespace

bool is_word_byte(unsigned char byte) {
  // Built at the first call and kept, so later calls cost one bit test.
  static const ByteSet words = word_bytes();
  return words.test(byte);
}

std::optional<PatternProgram> compile_pattern(std::string_view text, std::string& failure) {
  std::optional<Node> tree = Parser(text).parse(failure);
  if (!tree) {
    return std::nullopt;
  }
  PatternProgram program;
  Emitter emitter(program);
  const std::uint32_t found = static_cast<std::uint32_t>(program.steps.size());
  program.steps.push_back({PatternStep::Kind::found});
  program.start = emitter.emit(*tree, found);
  if (emitter.too_large()) {
    failure = "the pattern is too large to judge at every byte: more than " +
              std::to_string(most_steps) + " steps (repeats count each time)";
    return std::nullopt;
  }
  return program;
}
