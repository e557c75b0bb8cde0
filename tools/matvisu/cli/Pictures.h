// `matvisu export` and `matvisu render`: a STEP assembly drawn in the
// colours the library decides, from the same tree `show` prints.
#pragma once

#include <string>

#include "pictures/Render.h"

namespace matvisu {

/// Exit statuses of the verbs, as the command uses them.
enum class PictureStatus { Done = 0, Failed = 1, BadInput = 2 };

/// Writes the STEP assembly `modelFile` to `glbFile` as binary glTF.
/// Anything but Done comes with one line in `error`, Failed also when Open
/// CASCADE throws. Done may come with one line in `warning`, naming the
/// parts that cannot be meshed and are left out (all the rest is drawn).
PictureStatus ExportModel(const std::string &modelFile, const std::string &glbFile,
                          std::string &error, std::string &warning);

/// Draws the STEP assembly `modelFile` into the PNG file `pngFile`, as
/// ExportModel says. Failed, with how to run it, when there is no display
/// to draw with.
PictureStatus RenderModel(const std::string &modelFile, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error,
                          std::string &warning);

} // namespace matvisu
