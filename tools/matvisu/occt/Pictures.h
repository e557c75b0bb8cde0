// `matvisu export` and `matvisu render`: a STEP assembly drawn in the
// colours the library decides, from the same tree `show` prints, or from
// the tree the edits of `apply` updated.
#pragma once

#include <string>

#include "client/MaterialTree.h"
#include "pictures/PictureSettings.h"

namespace matvisu {

/// Exit statuses of the verbs, as the command uses them.
enum class PictureStatus { Done = 0, Failed = 1, BadInput = 2 };

/// What a picture shows: `tree`, built over the model read from the STEP
/// file `modelFile` (`read`) or over that model as edits left it.
struct Drawing {
  const std::string &modelFile;
  const Model &read;
  const MaterialTree &tree;
};

/// Writes `drawing` to `gltfFile`: binary glTF for *.glb, glTF with its
/// buffer beside it (FILE.bin) otherwise. Anything but Done comes with one
/// line in `error`, Failed also when Open CASCADE throws. Done may come with
/// one line in `warning`, naming the parts that cannot be meshed and are
/// left out (all the rest is drawn).
PictureStatus ExportModel(const Drawing &drawing, const std::string &gltfFile,
                          std::string &error, std::string &warning);

/// Draws `drawing` into the PNG file `pngFile`, as ExportModel says. Failed,
/// with how to run it, when there is no display to draw with.
PictureStatus RenderModel(const Drawing &drawing, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error,
                          std::string &warning);

} // namespace matvisu
