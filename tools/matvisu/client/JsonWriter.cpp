#include "client/JsonWriter.h"

#include <cstdint>
#include <cstring>

namespace matvisu {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF); 0 for none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  // Past the end of the text this gives 0, which no continuation range holds, so a sequence cut
  // short is refused like a malformed one.
  const auto byte = [&](std::size_t offset) {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset])
                                     : static_cast<unsigned char>(0);
  };
  const unsigned char lead = byte(0);
  // The range of the second byte, which the lead narrows; the others are
  // plain continuation bytes.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length = 0;
  // 0xC0 and 0xC1 are left out, as they could only start overlong forms.
  if (InRange(lead, 0xC2, 0xDF))
    length = 2;
  else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    // After 0xE0, a second byte under 0xA0 would be an overlong form; after 0xED, one above 0x9F
    // would be a surrogate.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    // After 0xF0, a second byte under 0x90 would be an overlong form; after 0xF4, one above 0x8F
    // would pass U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else
    return 0;
  if (!InRange(byte(1), low, high))
    return 0;
  for (std::size_t offset = 2; offset < length; ++offset)
    if (!InRange(byte(offset), 0x80, 0xBF))
      return 0;
  return length;
}

// The short escape of a character below 0x80 that JSON cannot hold as it
// is; null for one that takes \u00XX.
const char *ShortEscape(unsigned char byte) {
  switch (byte) {
  case '\b':
    return "\\b";
  case '\t':
    return "\\t";
  case '\n':
    return "\\n";
  case '\f':
    return "\\f";
  case '\r':
    return "\\r";
  case '"':
    return "\\\"";
  case '\\':
    return "\\\\";
  default:
    return nullptr;
  }
}

void AppendControl(std::string &out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// What each byte needs: nothing, an escape, or a check of the UTF-8
// sequence it starts.
enum class ByteClass : unsigned char { Plain, Escaped, Multibyte };

// Filled at compile time, so that AppendJsonString needs one look-up per byte to choose its case.
struct ByteClasses {
  ByteClass of[256];
  constexpr ByteClasses() : of() {
    for (int byte = 0; byte < 256; ++byte)
      of[byte] = byte < 0x20 || byte == '"' || byte == '\\' ? ByteClass::Escaped
                 : byte >= 0x80                             ? ByteClass::Multibyte
                                                            : ByteClass::Plain;
  }
};

constexpr ByteClasses kByteClasses;

// The first byte from `at` on that is not Plain, eight at a time: paths are
// long runs of plain bytes, and a byte-wise loop was most of a report's time.
std::size_t SkipPlain(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // A high bit per byte that is below 0x20, a quote, a backslash or >= 0x80.
    const auto zeroIn = [](std::uint64_t bytes) { return (bytes - kOnes) & ~bytes; };
    const std::uint64_t special = ((word - kOnes * 0x20) | zeroIn(word ^ (kOnes * '"')) |
                                   zeroIn(word ^ (kOnes * '\\')) | word) &
                                  kHighs;
    if (special != 0)
      break;
  }
  while (at < text.size() &&
         kByteClasses.of[static_cast<unsigned char>(text[at])] == ByteClass::Plain)
    ++at;
  return at;
}

} // namespace

void AppendJsonString(std::string &out, std::string_view text, JsonErrorHandler handler) {
  const std::size_t start = out.size();
  out += '"';
  std::size_t plain = 0; // the first byte not yet copied
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    switch (kByteClasses.of[byte]) {
    case ByteClass::Plain:
      at = SkipPlain(text, at + 1);
      break;
    case ByteClass::Multibyte: {
      const std::size_t length = SequenceLength(text, at);
      if (length == 0) {
        // Rare: nlohmann decides what an invalid byte becomes, or throws.
        out.resize(start);
        out += nlohmann::ordered_json(std::string(text)).dump(-1, ' ', false, handler);
        return;
      }
      at += length;
      break;
    }
    case ByteClass::Escaped:
      out.append(text.data() + plain, at - plain);
      if (const char *escape = ShortEscape(byte))
        out += escape;
      else
        AppendControl(out, byte);
      plain = ++at;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

// Keeps a reference to `out`, which must outlive the writer; what it already holds stays in front.
JsonWriter::JsonWriter(std::string &out, int indent, JsonErrorHandler handler)
    : _Out(out), _Indent(indent), _Handler(handler) {}

// A negative indent puts everything on one line.
void JsonWriter::NewLine(std::size_t depth) {
  if (_Indent < 0)
    return;
  _Out += '\n';
  _Out.append(depth * static_cast<std::size_t>(_Indent), ' ');
}

void JsonWriter::BeforeValue() {
  if (_AfterKey) {
    _AfterKey = false;
    return;
  }
  if (_Depth == 0)
    return;
  if (!_InnermostEmpty)
    _Out += ',';
  _InnermostEmpty = false;
  NewLine(_Depth);
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  _Out += bracket;
  ++_Depth;
  _InnermostEmpty = true;
}

void JsonWriter::Close(char bracket) {
  --_Depth;
  if (!_InnermostEmpty)
    NewLine(_Depth);
  // The container around holds this one now.
  _InnermostEmpty = false;
  _Out += bracket;
}

JsonWriter &JsonWriter::BeginObject() {
  Open('{');
  return *this;
}

JsonWriter &JsonWriter::EndObject() {
  Close('}');
  return *this;
}

JsonWriter &JsonWriter::BeginArray() {
  Open('[');
  return *this;
}

JsonWriter &JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter &JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(_Out, key, _Handler);
  _Out += ':';
  if (_Indent >= 0)
    _Out += ' ';
  _AfterKey = true;
  return *this;
}

JsonWriter &JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(_Out, text, _Handler);
  return *this;
}

JsonWriter &JsonWriter::Bool(bool value) {
  BeforeValue();
  _Out += value ? "true" : "false";
  return *this;
}

JsonWriter &JsonWriter::Written(std::string_view json) {
  BeforeValue();
  _Out += json;
  return *this;
}

JsonWriter &JsonWriter::Null() {
  BeforeValue();
  _Out += "null";
  return *this;
}

JsonWriter &JsonWriter::Member(std::string_view key, std::string_view text) {
  return Key(key).String(text);
}

} // namespace matvisu
