/*
 * Gives an edit of a STEP file's text its pieces: the indexed entities, the arguments of one
 * entity as written, and numbers and strings in STEP's own form. Arguments are views into the text
 * passed in, so that text must outlive them.
 */
#include "step/StepEntityText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace matvisu {
namespace {

// A cursor over an entity's text that steps over quoted strings, which hold
// no syntax of their own.
class Cursor {
public:
  explicit Cursor(std::string_view text) : _Text(text) {}

  bool AtEnd() const { return _At >= _Text.size(); }
  char Peek() const { return AtEnd() ? '\0' : _Text[_At]; }
  std::size_t At() const { return _At; }
  void Step() { ++_At; }

  // At a quote: past the string's closing quote ('' is a quote inside).
  void SkipString() {
    // A doubled quote is passed as a pair, so 'it''s' is one string. Without a closing quote the
    // cursor stops at the end of the text.
    for (++_At; _At < _Text.size(); ++_At)
      if (_Text[_At] == '\'') {
        if (_At + 1 < _Text.size() && _Text[_At + 1] == '\'')
          ++_At;
        else {
          ++_At;
          return;
        }
      }
  }

private:
  std::string_view _Text;
  std::size_t _At = 0;
};

} // namespace

const std::vector<StepEntity> &StepEntityList::None() {
  static const std::vector<StepEntity> none;
  return none;
}

StepFileText TextOfIndex(std::shared_ptr<const StepEntities> file) {
  StepFileText text;
  // The list points into the index, which `text.file` then keeps alive. Moving the shared pointer
  // does not move the index, but the list must be made first, while `file` is still set.
  text.entities = StepEntityList(&file->InFileOrder());
  text.file = std::move(file);
  return text;
}

// Leaves `parsed` untouched on failure. The index refers to `text`, which the caller must keep.
bool ParseStepText(std::string_view text, StepFileText &parsed, std::string &error) {
  auto file = std::make_shared<StepEntities>();
  if (!file->Index(text, error))
    return false;
  parsed = TextOfIndex(std::move(file));
  return true;
}

// Splits at the commas outside strings and nested lists: "#7=A('x,y',(1,2),$);" gives 'x,y' then
// (1,2) then $. An empty pair of parentheses gives one empty argument.
std::vector<std::string_view> EntityArguments(std::string_view entityText) {
  std::vector<std::string_view> arguments;
  const std::size_t equals = entityText.find('=');
  const std::size_t open = entityText.find_first_of("('", equals);
  // Only blanks between '=' and '(' mean there is no single kind, as in "#5=(A()B())", and the
  // result is empty.
  if (equals == std::string_view::npos || open == std::string_view::npos ||
      entityText[open] != '(' ||
      entityText.find_first_not_of(" \t\r\n", equals + 1) == open)
    return arguments; // a complex entity
  Cursor cursor(entityText);
  while (cursor.At() <= open)
    cursor.Step();
  int depth = 0;
  std::size_t start = cursor.At();
  auto take = [&](std::size_t end) {
    std::string_view argument = entityText.substr(start, end - start);
    const std::size_t first = argument.find_first_not_of(" \t\r\n");
    const std::size_t last = argument.find_last_not_of(" \t\r\n");
    arguments.push_back(first == std::string_view::npos
                            ? std::string_view()
                            : argument.substr(first, last - first + 1));
  };
  while (!cursor.AtEnd()) {
    const char c = cursor.Peek();
    if (c == '\'') {
      cursor.SkipString();
      continue;
    }
    // Tested before the depth changes, so the entity's own closing parenthesis ends the scan and
    // depth never drops below 0.
    if (c == ')' && depth == 0) {
      take(cursor.At());
      break;
    }
    if (c == ',' && depth == 0) {
      take(cursor.At());
      start = cursor.At() + 1;
    }
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    cursor.Step();
  }
  return arguments;
}

// "#12" gives 12; anything but '#' followed by digits alone gives 0, which callers can take as no
// reference.
int ReferenceNumber(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '#')
    return 0;
  int value = 0;
  for (std::size_t at = 1; at < argument.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(argument[at])))
      return 0;
    value = value * 10 + (argument[at] - '0');
  }
  return value;
}

// Keeps 12 significant digits. STEP tells reals from integers by the point, so 12 becomes "12."
// while 0.25 stays as it is.
std::string StepReal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  std::string real = text;
  if (real.find_first_of(".eE") == std::string::npos)
    real += '.';
  return real;
}

std::string StepString(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'')
      quoted += '\'';
  }
  return quoted + "'";
}

} // namespace matvisu
