// The terminal's current line, cell by cell, as the bytes printed since the last line feed
// leave it.
#include "client/terminal/terminal_line.h"

#include <wchar.h>

#include <cwchar>
#include <vector>

namespace {

constexpr char escape = '\x1b';
constexpr char literal_mark = '\1';
constexpr std::size_t tab_stop = 8;
// Room for the editor's cursor and for a "^D" it may echo, so that nothing wraps.
constexpr std::size_t spare_columns = 3;

// The length of the colour or attribute sequence (ESC [ parameters m) that `text` begins with;
// 0 when it begins with none.
std::size_t attribute_sequence(std::string_view text) {
  if (text.size() < 3 || text[0] != escape || text[1] != '[') {
    return 0;
  }
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] == 'm') {
      return i + 1;
    }
    if ((text[i] < '0' || text[i] > '9') && text[i] != ';') {
      return 0;
    }
  }
  return 0;
}

struct Character {
  std::size_t length;  // in bytes
  std::size_t width;   // in columns
};

// The printable character that `text` begins with, read in the current locale; nothing for
// bytes the locale does not read as one.
std::optional<Character> printable(std::string_view text) {
  std::mbstate_t state{};
  wchar_t character = 0;
  const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
  if (length == 0 || length > text.size()) {
    return std::nullopt;
  }
  const int width = wcwidth(character);
  if (width <= 0) {
    return std::nullopt;
  }
  return Character{length, static_cast<std::size_t>(width)};
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// The line as the terminal holds it: a character for each column, empty for the second column
// of a wide one, and the cursor.
class Screen {
 public:
  // Places `text`, `width` columns wide, at the cursor; false when it would overwrite part of a
  // wide character or be a wide one itself over others.
  bool place(std::string_view text, std::size_t width) {
    if (cursor_ == cells_.size()) {
      cells_.emplace_back(text);
      cells_.resize(cells_.size() + width - 1);
      cursor_ += width;
      return true;
    }
    const bool wide_here =
        cells_[cursor_].empty() || (cursor_ + 1 < cells_.size() && cells_[cursor_ + 1].empty());
    if (width != 1 || wide_here) {
      return false;
    }
    cells_[cursor_++] = std::string(text);
    return true;
  }

  // Moves to the next tab stop; the columns passed over at the end of the line are blank.
  void tab() {
    cursor_ = (cursor_ / tab_stop + 1) * tab_stop;
    while (cells_.size() < cursor_) {
      cells_.emplace_back(" ");
    }
  }

  void back() { cursor_ -= cursor_ > 0 ? 1 : 0; }
  void carriage_return() { cursor_ = 0; }

  bool cursor_at_end() const { return cursor_ == cells_.size(); }
  std::size_t width() const { return cells_.size(); }

  std::string text() const {
    std::string all;
    for (const std::string& cell : cells_) {
      all += cell;
    }
    return all;
  }

 private:
  std::vector<std::string> cells_;
  std::size_t cursor_ = 0;
};

}  // namespace

std::optional<EditorPrompt> editor_prompt(std::string_view line, int columns) {
  Screen screen;
  EditorPrompt in_order;  // right while the line only ever grew at its end
  bool overwritten = false;
  bool attributes = false;
  bool tabs = false;
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    if (rest[0] == '\r' || rest[0] == '\b') {
      rest[0] == '\r' ? screen.carriage_return() : screen.back();
      overwritten = true;
      ++i;
    } else if (rest[0] == '\a') {
      ++i;  // a bell changes nothing on the screen
    } else if (rest[0] == '\t') {
      const std::size_t before = screen.width();
      screen.tab();
      const std::string blanks(screen.width() - before, ' ');
      in_order.prompt += blanks;
      in_order.shown += blanks;
      tabs = true;
      ++i;
    } else if (const std::size_t length = attribute_sequence(rest)) {
      const std::string_view sequence = rest.substr(0, length);
      in_order.prompt.append(1, literal_mark).append(sequence).append(1, literal_mark);
      in_order.shown += sequence;
      attributes = true;
      i += length;
    } else {
      const std::optional<Character> c = is_control(rest[0]) ? std::nullopt : printable(rest);
      if (!c || !screen.place(rest.substr(0, c->length), c->width)) {
        return std::nullopt;
      }
      in_order.prompt += rest.substr(0, c->length);
      in_order.shown += rest.substr(0, c->length);
      i += c->length;
    }
  }
  // Attributes would have to be placed cell by cell over overwritten text, and a tab's blanks
  // have no colour where spaces would.
  const bool reproducible = screen.cursor_at_end() && !(attributes && (overwritten || tabs)) &&
                            screen.width() + spare_columns <= static_cast<std::size_t>(columns);
  if (!reproducible) {
    return std::nullopt;
  }
  if (!overwritten) {
    return in_order;
  }
  const std::string text = screen.text();
  return EditorPrompt{text, text};
}
