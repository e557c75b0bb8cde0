// How a picture is drawn: what the command line says, without Open
// CASCADE's types, so that the command passes it to the module that draws.
#pragma once

#include <cstdint>

namespace matvisu {

/// The background of pictures: white, or a dark grey where something is
/// drawn white.
constexpr std::uint32_t kBackground = 0xffffff;
constexpr std::uint32_t kBackgroundForWhite = 0x202020;

/// Where a picture is seen from: the model's z is up, its front looks
/// along +y.
enum class Viewpoint { Iso, Front, Back, Top, Bottom, Left, Right };

struct PictureSettings {
  int width = 1024;
  int height = 768;
  /// Faces in their flat colour, without light: every pixel of a face is
  /// exactly its colour.
  bool unlit = false;
  std::uint32_t background = kBackground;
  Viewpoint viewpoint = Viewpoint::Iso;
  /// The sharp edges between faces drawn as dark lines, as the page draws them.
  bool edges = false;
};

} // namespace matvisu
