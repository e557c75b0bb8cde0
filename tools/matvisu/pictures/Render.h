// A picture of the shown document through Open CASCADE's offscreen view.
#pragma once

#include <cstdint>
#include <string>

#include <TDocStd_Document.hxx>

namespace matvisu {

/// The background of pictures: white, or a dark grey where something is
/// drawn white.
constexpr std::uint32_t kBackground = 0xffffff;
constexpr std::uint32_t kBackgroundForWhite = 0x202020;

struct PictureSettings {
  int width = 1024;
  int height = 768;
  /// Faces in their flat colour, without light: every pixel of a face is
  /// exactly its colour.
  bool unlit = false;
  std::uint32_t background = kBackground;
};

/// Draws `document`'s free shapes in shaded mode, seen isometrically and
/// fitted to the picture, into the PNG file `fileName`. Needs an X display
/// with GLX (Xvfb with Mesa will do). False, with one line in `error`, when
/// there is no display, no OpenGL, or the file cannot be written; never
/// aborts.
bool RenderPicture(const Handle(TDocStd_Document) & document,
                   const PictureSettings &settings, const std::string &fileName,
                   std::string &error);

} // namespace matvisu
