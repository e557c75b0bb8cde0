// Text as a terminal shows it: names made visible, widths in columns, and
// colour swatches the terminal can draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace matvisu {

/// `text` with every character that a terminal would act on instead of
/// showing written out, in the model file's own (JSON) spelling: "\n",
/// "\t", "\r", "\\" for a backslash, "\u001b" for other control characters
/// (C0, DEL, C1), and "\xHH" for a byte that is not UTF-8.
std::string Visible(const std::string &text);

/// The characters of user text an error line echoes: past them a name, a
/// path or a word is cut, so that a line stays readable however long the
/// text it quotes.
constexpr std::size_t kExcerptLength = 80;

/// `text`, cut after kExcerptLength characters (UTF-8; a byte that is not
/// counts as one) and ended with "..." when it is longer.
std::string Excerpt(const std::string &text);

/// Excerpt(`text`) in double quotes, as messages quote names.
std::string Quoted(const std::string &text);

/// The columns `text` (UTF-8, no control characters) takes in a terminal:
/// two for wide East Asian characters and emoji, none for combining marks,
/// one for the rest.
std::size_t DisplayWidth(const std::string &text);

/// Two full blocks in the colour `rgb` (0xRRGGBB), then a reset: in 24-bit
/// colour when `trueColour`, otherwise in the nearest of the 256 colours
/// that every colour terminal draws. Takes two columns.
std::string Swatch(std::uint32_t rgb, bool trueColour);

} // namespace matvisu
