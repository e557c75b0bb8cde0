#include "client/TerminalText.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <locale.h>

namespace matvisu {
namespace {

// The bytes of a UTF-8 sequence that starts with `lead`; 0 for a byte that
// cannot start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead < 0xc2)
    return 0;
  if (lead < 0xe0)
    return 2;
  if (lead < 0xf0)
    return 3;
  return lead < 0xf5 ? 4 : 0;
}

// The length of the UTF-8 sequence starting at `at` and its code point, or
// 0 when the bytes there are not well-formed UTF-8.
std::size_t Decode(const std::string &text, std::size_t at, char32_t &code) {
  const auto byte = [&](std::size_t index) {
    return static_cast<unsigned char>(text[index]);
  };
  const unsigned char lead = byte(at);
  const std::size_t length = SequenceLength(lead);
  if (length == 0 || at + length > text.size())
    return 0;
  code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t index = at + 1; index < at + length; ++index) {
    if ((byte(index) & 0xc0) != 0x80)
      return 0;
    code = (code << 6) | (byte(index) & 0x3f);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
    return 0;
  return length;
}

std::string Hex(const char *format, unsigned value) {
  // Room for any unsigned, not only the codes escaped today: an optimising
  // build checks the format against the whole range.
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Escape(char32_t code) {
  switch (code) {
  case '\n':
    return "\\n";
  case '\t':
    return "\\t";
  case '\r':
    return "\\r";
  case '\\':
    return "\\\\";
  default:
    return Hex("\\u%04x", static_cast<unsigned>(code));
  }
}

bool NeedsEscape(char32_t code) {
  return code < 0x20 || code == '\\' || (code >= 0x7f && code < 0xa0);
}

// The system's character widths, whatever locale the process runs in; null
// where no UTF-8 locale is installed, and every character is one column.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// The xterm palette: a 6x6x6 cube (16 to 231) and 24 greys (232 to 255).
constexpr int kCubeLevels[] = {0, 95, 135, 175, 215, 255};

int NearestCubeIndex(int channel) {
  int best = 0;
  for (int index = 1; index < 6; ++index)
    if (std::abs(kCubeLevels[index] - channel) < std::abs(kCubeLevels[best] - channel))
      best = index;
  return best;
}

int Distance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

unsigned Nearest256(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff),
            b = static_cast<int>(rgb & 0xff);
  const int cr = NearestCubeIndex(r), cg = NearestCubeIndex(g), cb = NearestCubeIndex(b);
  const int cubeDistance =
      Distance(r, g, b, kCubeLevels[cr], kCubeLevels[cg], kCubeLevels[cb]);
  int grey = ((r + g + b) / 3 - 8 + 5) / 10; // greys are 8, 18, ..., 238
  grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
  const int level = 8 + 10 * grey;
  if (Distance(r, g, b, level, level, level) < cubeDistance)
    return static_cast<unsigned>(232 + grey);
  return static_cast<unsigned>(16 + 36 * cr + 6 * cg + cb);
}

} // namespace

std::string Visible(const std::string &text) {
  std::string visible;
  visible.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = Decode(text, at, code);
    if (length == 0)
      visible += Hex("\\x%02x", static_cast<unsigned char>(text[at]));
    else if (NeedsEscape(code))
      visible += Escape(code);
    else
      visible.append(text, at, length);
    at += length == 0 ? 1 : length;
  }
  return visible;
}

std::string Excerpt(const std::string &text) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == kExcerptLength)
      return text.substr(0, at) + "...";
    char32_t code = 0;
    const std::size_t length = Decode(text, at, code);
    at += length == 0 ? 1 : length;
  }
  return text;
}

std::string Quoted(const std::string &text) { return "\"" + Excerpt(text) + "\""; }

std::size_t DisplayWidth(const std::string &text) {
  const locale_t locale = Utf8Locale();
  const locale_t previous = locale ? uselocale(locale) : locale_t{};
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = Decode(text, at, code);
    const int columns = locale && length ? wcwidth(static_cast<wchar_t>(code)) : 1;
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    at += length == 0 ? 1 : length;
  }
  if (locale)
    uselocale(previous);
  return width;
}

std::string Swatch(std::uint32_t rgb, bool trueColour) {
  char text[40];
  if (trueColour)
    std::snprintf(
        text, sizeof text, "\x1b[38;2;%u;%u;%um", static_cast<unsigned>(rgb >> 16),
        static_cast<unsigned>((rgb >> 8) & 0xff), static_cast<unsigned>(rgb & 0xff));
  else
    std::snprintf(text, sizeof text, "\x1b[38;5;%um", Nearest256(rgb));
  return std::string(text) + "\u2588\u2588\x1b[0m";
}

} // namespace matvisu
