// A picture of the shown document through Open CASCADE's offscreen view.
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

#include "pictures/PictureSettings.h"

namespace matvisu {

/// Draws `document`'s free shapes in shaded mode, seen isometrically and
/// fitted to the picture, into the PNG file `fileName`. Needs an X display
/// with GLX (Xvfb with Mesa will do). False, with one line in `error`, when
/// there is no display, no OpenGL, or the file cannot be written; never
/// aborts.
bool RenderPicture(const Handle(TDocStd_Document) & document,
                   const PictureSettings &settings, const std::string &fileName,
                   std::string &error);

} // namespace matvisu
