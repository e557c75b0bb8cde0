// The platform's string.
#pragma once

#include <string>

/// A Unicode text, held as UTF-8. Values are copied freely; nothing is
/// shared between copies.
class ZORUnicodeString {
public:
  ZORUnicodeString() = default;
  /// From null-terminated UTF-8 (or plain ASCII) text; null gives "".
  ZORUnicodeString(const char *text) : _Utf8(text ? text : "") {}
  explicit ZORUnicodeString(std::string utf8) : _Utf8(std::move(utf8)) {}

  /// The text as UTF-8.
  std::string ConvertToUtf8() const { return _Utf8; }
  bool IsEmpty() const { return _Utf8.empty(); }

  friend bool operator==(const ZORUnicodeString &a, const ZORUnicodeString &b) {
    return a._Utf8 == b._Utf8;
  }
  friend bool operator!=(const ZORUnicodeString &a, const ZORUnicodeString &b) {
    return !(a == b);
  }

private:
  std::string _Utf8;
};
