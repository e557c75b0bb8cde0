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

/// The columns `text` (UTF-8, no control characters) takes in a terminal:
/// two for wide East Asian characters and emoji, none for combining marks,
/// one for the rest.
std::size_t DisplayWidth(const std::string &text);

/// Two full blocks in the colour `rgb` (0xRRGGBB), then a reset: in 24-bit
/// colour when `trueColour`, otherwise in the nearest of the 256 colours
/// that every colour terminal draws. Takes two columns.
std::string Swatch(std::uint32_t rgb, bool trueColour);

} // namespace matvisu
