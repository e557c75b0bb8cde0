// Writes JSON as it goes, text for text what nlohmann's dump writes for the
// same document, so that a report of a million occurrences makes no
// document object per occurrence.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace matvisu {

using JsonErrorHandler = nlohmann::ordered_json::error_handler_t;

/// Appends `text` to `out` as a JSON string, escaped as nlohmann's dump
/// escapes it (ensure_ascii off). Invalid UTF-8 is handed to nlohmann's own
/// dump with `handler`: strict throws its type_error 316, replace writes
/// U+FFFD where it does.
void AppendJsonString(std::string &out, std::string_view text,
                      JsonErrorHandler handler = JsonErrorHandler::strict);

/// Values, arrays and objects appended to a string in the layout of
/// dump(indent): compact for a negative indent, else one member per line,
/// `indent` spaces a level, "{}" and "[]" when empty. The caller opens and
/// closes containers in order and gives each member of an object its Key.
class JsonWriter {
public:
  explicit JsonWriter(std::string &out, int indent = -1,
                      JsonErrorHandler handler = JsonErrorHandler::strict);

  JsonWriter &BeginObject();
  JsonWriter &EndObject();
  JsonWriter &BeginArray();
  JsonWriter &EndArray();
  JsonWriter &Key(std::string_view key);
  JsonWriter &String(std::string_view text);
  JsonWriter &Bool(bool value);
  JsonWriter &Null();
  /// A value that a compact writer (indent below 0) wrote already, `json`
  /// as it wrote it: a report writes one value twice without writing it
  /// again. In a writer that indents, its inside stays compact. In an
  /// object of a compact writer, `json` can be members it wrote
  /// (`"a":"b","c":"d"`).
  JsonWriter &Written(std::string_view json);
  /// A member: Key(key) then String(text).
  JsonWriter &Member(std::string_view key, std::string_view text);

private:
  // Before a value: the separator and line break its place needs.
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine(std::size_t depth);

  std::string &_Out;
  int _Indent;
  JsonErrorHandler _Handler;
  // Only the innermost container can be empty: every other holds the next.
  std::size_t _Depth = 0;
  bool _InnermostEmpty = false;
  bool _AfterKey = false;
};

} // namespace matvisu
