#include "step/StepEntityText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace matvisu {
namespace {

bool IsIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A cursor over the text that steps over what holds no syntax of its own:
// blanks, comments and quoted strings.
class Cursor {
public:
  explicit Cursor(std::string_view text) : _Text(text) {}

  bool AtEnd() const { return _At >= _Text.size(); }
  char Peek() const { return AtEnd() ? '\0' : _Text[_At]; }
  std::size_t At() const { return _At; }
  void Step() { ++_At; }

  void SkipBlanks() {
    for (;;) {
      while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek())))
        ++_At;
      if (_Text.compare(_At, 2, "/*") != 0)
        return;
      const std::size_t close = _Text.find("*/", _At + 2);
      _At = close == std::string_view::npos ? _Text.size() : close + 2;
    }
  }

  // At a quote: past the string's closing quote ('' is a quote inside).
  void SkipString() {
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

  std::string_view Identifier() {
    const std::size_t start = _At;
    while (!AtEnd() && IsIdentifierChar(Peek()))
      ++_At;
    return _Text.substr(start, _At - start);
  }

  int Number() {
    int value = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())))
      value = value * 10 + (_Text[_At++] - '0');
    return value;
  }

private:
  std::string_view _Text;
  std::size_t _At = 0;
};

bool Fail(std::string &error, const std::string &what) {
  error = what;
  return false;
}

// The first two strings after FILE_NAME: the file's name and its time stamp.
void FindNameAndStamp(Cursor cursor, StepFileText &parsed) {
  std::size_t *bounds[] = {&parsed.nameBegin, &parsed.nameEnd, &parsed.stampBegin,
                           &parsed.stampEnd};
  for (std::size_t found = 0; found < 4 && !cursor.AtEnd();) {
    if (cursor.Peek() == ';')
      return;
    if (cursor.Peek() != '\'') {
      cursor.Step();
      continue;
    }
    *bounds[found++] = cursor.At();
    cursor.SkipString();
    *bounds[found++] = cursor.At();
  }
}

// Past the header, to just after "DATA;".
bool SkipHeader(Cursor &cursor, StepFileText &parsed, std::string &error) {
  while (!cursor.AtEnd()) {
    const char c = cursor.Peek();
    if (c == '\'') {
      cursor.SkipString();
    } else if (IsIdentifierChar(c)) {
      const std::string_view word = cursor.Identifier();
      if (word == "FILE_NAME" && parsed.nameEnd == 0)
        FindNameAndStamp(cursor, parsed);
      cursor.SkipBlanks();
      if (word == "DATA" && cursor.Peek() == ';') {
        cursor.Step();
        return true;
      }
    } else {
      cursor.Step();
    }
  }
  return Fail(error, "no DATA section");
}

// From just after '=' to just after the entity's ';'.
bool ReadBody(Cursor &cursor, StepEntity &entity, std::string &error) {
  int depth = 0;
  while (!cursor.AtEnd()) {
    const char c = cursor.Peek();
    if (c == '\'') {
      cursor.SkipString();
      continue;
    }
    cursor.Step();
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (c == '#' && std::isdigit(static_cast<unsigned char>(cursor.Peek())))
      entity.references.push_back(cursor.Number());
    else if (c == ';' && depth == 0) {
      entity.end = cursor.At();
      return true;
    }
  }
  return Fail(error, "entity #" + std::to_string(entity.number) + " has no end");
}

bool ReadEntity(Cursor &cursor, StepFileText &parsed, std::string &error) {
  StepEntity entity;
  entity.begin = cursor.At();
  cursor.Step();
  entity.number = cursor.Number();
  cursor.SkipBlanks();
  if (entity.number <= 0 || cursor.Peek() != '=')
    return Fail(error, "malformed entity at byte " + std::to_string(entity.begin));
  cursor.Step();
  cursor.SkipBlanks();
  if (cursor.Peek() != '(')
    entity.type = std::string(cursor.Identifier());
  if (!ReadBody(cursor, entity, error))
    return false;
  if (!parsed.index.emplace(entity.number, parsed.entities.size()).second)
    return Fail(error, "entity #" + std::to_string(entity.number) + " is written twice");
  parsed.largestNumber = std::max(parsed.largestNumber, entity.number);
  parsed.entities.push_back(std::move(entity));
  return true;
}

} // namespace

const StepEntity *StepFileText::Find(int number) const {
  const auto found = index.find(number);
  return found == index.end() ? nullptr : &entities[found->second];
}

bool ParseStepText(std::string_view text, StepFileText &parsed, std::string &error) {
  parsed = {};
  Cursor cursor(text);
  if (!SkipHeader(cursor, parsed, error))
    return false;
  for (;;) {
    cursor.SkipBlanks();
    if (cursor.AtEnd())
      return Fail(error, "the DATA section has no end");
    if (cursor.Peek() != '#') {
      parsed.dataEnd = cursor.At();
      return cursor.Identifier() == "ENDSEC" ||
             Fail(error, "malformed entity at byte " + std::to_string(cursor.At()));
    }
    if (!ReadEntity(cursor, parsed, error))
      return false;
  }
}

std::vector<std::string_view> EntityArguments(std::string_view entityText) {
  std::vector<std::string_view> arguments;
  const std::size_t equals = entityText.find('=');
  const std::size_t open = entityText.find_first_of("('", equals);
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
