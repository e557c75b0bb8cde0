// JSON text read into a document for the model loader: from memory or from
// a file in chunks, with the line and column of every error, duplicate keys
// refused, and a limit on nesting.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/Progress.h"

namespace matvisu {

// Ordered, so that instances keep the order in which the file lists them.
// The parser below gathers the members of an object while it is open and
// moves them in at its end, instead of searching the object for each key
// (and copying it whenever it grows, as its keys cannot be moved); the
// loader looks keys up in small objects only.
using Json = nlohmann::ordered_json;
// The text being parsed, from memory or read from a file in chunks, with the
// position of the characters the parser has taken, counted as it counts
// them (lines from 1, columns from 1 within a line).
//
// A run of blanks outside strings reaches the parser as its first blank: the
// parser keeps every character between two tokens for its error messages,
// and would otherwise hold a copy of any amount of whitespace. Positions are
// therefore counted here, and the parser's own are not used.
class TextSource {
public:
  explicit TextSource(const std::string &text)
      : _Next(text.data()), _End(text.data() + text.size()) {}
  TextSource(std::FILE *file, std::uint64_t limit) : _File(file), _Limit(limit) {}

  bool AtEnd() { return _Next == _End && !Refill(); }
  char Peek() const { return *_Next; }
  void Advance() {
    _Previous = _Last;
    const bool blankRun = !_InString && IsBlank(*_Next);
    Take();
    _Last = {_Line, _Column};
    while (blankRun && !AtEnd() && IsBlank(*_Next))
      Take();
    ++_Taken;
  }

  /// The errno of a failed read, 0 while none failed.
  int ReadError() const { return _ReadError; }
  bool OverLimit() const { return _OverLimit; }
  /// Where the first NUL byte taken is, "" while none was: no JSON text
  /// holds one, and the parser would take it for the end of the text.
  const std::string &NulPosition() const { return _NulPosition; }
  /// Where the character `taken` (a count of characters taken, as the
  /// parser counts them) is: the last one taken; the one before it, since the
  /// parser takes one character past a number before it looks at it; or past
  /// the end, which the parser counts as one more character.
  std::string Position(std::size_t taken) const {
    if (taken + 1 == _Taken)
      return PositionText(_Previous);
    if (taken > _Taken)
      return PositionText({_Line, _Column + (taken - _Taken)});
    return PositionText(_Last);
  }
  std::string Position() const { return Position(_Taken); }

private:
  static constexpr std::size_t kChunkSize = 65536;

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  struct LineAndColumn {
    std::size_t line;
    std::size_t column;
  };

  static std::string PositionText(LineAndColumn at) {
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
  }

  // One byte, counted in lines and columns; a string starts at a quote outside
  // strings and ends at a quote that no backslash escapes.
  void Take() {
    const char c = *_Next++;
    if (c == '\n') {
      ++_Line;
      _Column = 0;
    } else {
      ++_Column;
    }
    if (c == '\0' && _NulPosition.empty())
      _NulPosition = PositionText({_Line, _Column});
    if (_Escaped)
      _Escaped = false;
    else if (_InString && c == '\\')
      _Escaped = true;
    else if (c == '"')
      _InString = !_InString;
  }

  // The next chunk of the file, up to the limit: one byte more tells that
  // the file goes past it.
  bool Refill() {
    if (!_File || _OverLimit)
      return false;
    _Buffer.resize(kChunkSize);
    std::size_t count = std::fread(_Buffer.data(), 1, _Buffer.size(), _File);
    if (std::ferror(_File))
      _ReadError = errno;
    if (count > _Limit - _Read) {
      count = static_cast<std::size_t>(_Limit - _Read);
      _OverLimit = true;
    }
    _Read += count;
    Progress::Advance(count);
    _Next = _Buffer.data();
    _End = _Next + count;
    return count > 0;
  }

  const char *_Next = nullptr;
  const char *_End = nullptr;
  std::FILE *_File = nullptr;
  std::uint64_t _Limit = 0;
  std::uint64_t _Read = 0;
  bool _OverLimit = false;
  int _ReadError = 0;
  std::vector<char> _Buffer;
  bool _InString = false;
  bool _Escaped = false;
  std::string _NulPosition;
  std::size_t _Taken = 0; // characters, a run of blanks counting as one
  std::size_t _Line = 1;  // of the last byte taken
  std::size_t _Column = 0;
  LineAndColumn _Last{1, 0};     // of the first byte of what was taken last
  LineAndColumn _Previous{1, 0}; // of what was taken before it
};

/// Parses all of `source` into `json`; false with one line in `error`
/// (where, and what is wrong).
bool ParseJson(TextSource &source, Json &json, std::string &error);

} // namespace matvisu
