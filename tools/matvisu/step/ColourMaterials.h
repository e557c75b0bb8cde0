// The materials a STEP reader makes of the colours it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "client/Model.h"

namespace matvisu {

/// One material per colour of a file, named as the colour ("#rrggbb", as
/// edits name colours), appended to the model the first time it is met.
class ColourMaterials {
public:
  /// The material of `rgb` in `model`, none for no colour.
  std::optional<std::size_t> Of(Model &model, std::optional<std::uint32_t> rgb) {
    if (!rgb)
      return std::nullopt;
    auto found = _ByColour.find(*rgb);
    if (found != _ByColour.end())
      return found->second;
    char name[8];
    std::snprintf(name, sizeof name, "#%06x", static_cast<unsigned>(*rgb));
    model.materials.push_back(Material{name, *rgb});
    return _ByColour[*rgb] = model.materials.size() - 1;
  }

private:
  std::map<std::uint32_t, std::size_t> _ByColour;
};

} // namespace matvisu
