// `matvisu export` and `matvisu render`: a STEP assembly drawn in the
// colours the library decides, from the same tree `show` prints.
#pragma once

#include <string>

#include "pictures/PictureSettings.h"

namespace matvisu {

/// Exit statuses of the verbs, as the command uses them.
enum class PictureStatus { Done = 0, Failed = 1, BadInput = 2 };

/// The command checks first that `modelFile` is a STEP file (IsStepFile) of
/// an acceptable size.

/// Writes the STEP assembly `modelFile` to `glbFile` as binary glTF.
/// Anything but Done comes with one line in `error`.
PictureStatus ExportModel(const std::string &modelFile, const std::string &glbFile,
                          std::string &error);

/// Draws the STEP assembly `modelFile` into the PNG file `pngFile`. Failed,
/// with how to run it, when there is no display to draw with.
PictureStatus RenderModel(const std::string &modelFile, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error);

} // namespace matvisu
