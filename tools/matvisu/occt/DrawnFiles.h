// STEP files read once for both their model and their picture: the reader's
// child that handed the model back stays to draw it (see KeptStepReader),
// with the crash and the time limit of the read kept out of this process.
#pragma once

#include <memory>
#include <string>

#include "client/Model.h"
#include "occt/Pictures.h"
#include "step/StepEntityMap.h"
#include "step/StepReadOptions.h"

namespace matvisu {

class XcafModel;

/// What a picture is written as, told by its file's name.
enum class PictureFormat { Glb, Gltf, ThreeMf, Png };

/// One picture that the child of a drawn file makes.
struct PictureRequest {
  PictureFormat format = PictureFormat::Glb;
  /// Names the STEP file in messages.
  std::string modelFile;
  /// Where the picture goes.
  std::string outputFile;
  /// For glTF with its buffer beside it: the buffer's name in the file.
  std::string bufferName;
  PictureSettings settings;
  /// The JSON of the model as edits left it; "" for the model as read.
  std::string editedModel;
};

/// The model of the STEP file `fileName`, read as LoadStepModelFile reads it
/// (step/StepReader.h) by a child that stays to draw one picture of it
/// (DrawFile); null with one line in `error` as that says.
std::shared_ptr<const Model> LoadDrawnStepFile(const std::string &fileName,
                                               std::string &error,
                                               const StepReadOptions &options,
                                               StepEntityMap *entities);

/// Has the child of `drawing`'s file, read by LoadDrawnStepFile, make the
/// picture `format` of the drawing in `outputFile`, written through its
/// partial file; as ExportModel says (occt/Pictures.h). A child that
/// crashes is a bad input, said in one line.
PictureStatus DrawFile(const Drawing &drawing, PictureFormat format,
                       const std::string &outputFile, const PictureSettings &settings,
                       std::string &error, std::string &warning);

/// Makes `request`'s picture of `xcaf`'s model, or of that model as edits
/// left it, in this process: what the child does (Pictures.cpp). As
/// ExportModel says.
PictureStatus DrawDocument(const XcafModel &xcaf, const PictureRequest &request,
                           std::string &error, std::string &warning);

} // namespace matvisu
