// The colours of a styled item's styles in a STEP file, read from its
// entities as the full read reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "step/StepEntities.h"

namespace matvisu {

class StyleColours {
public:
  /// `entities` outlives this.
  explicit StyleColours(const StepEntities &entities) : _Entities(entities) {}

  /// The colours `styles` (a styled item's list of style assignments)
  /// give: its surface colour, whether it gives any colour at all (a
  /// curve's too), and the representation a style by context names (0 for
  /// none). False, with `whyNot`, for styles of another form.
  bool Read(const StepParameter &styles, std::optional<std::uint32_t> &surface, bool &any,
            std::uint32_t &context, std::string &whyNot);

private:
  bool ColourOf(std::uint32_t colour, std::uint32_t &rgb, std::string &whyNot);
  bool PreDefinedColourOf(std::uint32_t colour, std::uint32_t &rgb, std::string &whyNot);
  bool SurfaceColour(std::uint32_t side, std::optional<std::uint32_t> &surface,
                     std::string &whyNot);
  static bool Fail(std::string &whyNot, std::string what) {
    whyNot = std::move(what);
    return false;
  }

  const StepEntities &_Entities;
  std::unordered_map<std::uint32_t, std::uint32_t> _Rgb; // by colour entity
};

} // namespace matvisu
