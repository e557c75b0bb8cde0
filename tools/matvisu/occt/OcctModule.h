// What matvisu asks of Open CASCADE. It lives in the module matvisu-occt.so,
// beside the command, which opens it only when a STEP file or a picture
// needs it: a JSON model never loads Open CASCADE's libraries.
#pragma once

#include <memory>
#include <string>

#include "client/Model.h"
#include "occt/Pictures.h"
#include "step/StepReadOptions.h"
#include "step/StepSchema.h"

namespace matvisu {

/// The module's entry: one object for the process, never deleted.
class OcctModule {
public:
  /// The model of the STEP file `fileName`, read from its structure or in a
  /// child process (see step/StepReader.h) as `options` say, or null with one
  /// line "FILE: what is wrong". A file read to be drawn is read by a child
  /// that stays for ExportModel or RenderModel (occt/DrawnFiles.h).
  virtual std::shared_ptr<const Model>
  LoadStepModelFile(const std::string &fileName, std::string &error,
                    const StepReadOptions &options) const = 0;
  /// As in occt/StepModelFiles.h, for a STEP file `modelFile`.
  virtual bool WriteStepModel(const std::string &modelFile, const Model &read,
                              const Model &edited, const StepWriting &writing,
                              const std::string &stepFile, std::string &error,
                              bool &badFile, std::string &note) const = 0;
  /// As in occt/Pictures.h; a command built without pictures calls neither.
  virtual PictureStatus ExportModel(const Drawing &drawing, const std::string &gltfFile,
                                    std::string &error, std::string &warning) const = 0;
  virtual PictureStatus RenderModel(const Drawing &drawing, const std::string &pngFile,
                                    const PictureSettings &settings, std::string &error,
                                    std::string &warning) const = 0;

protected:
  ~OcctModule() = default;
};

/// Changes whenever OcctModule does: a module of another build is refused.
constexpr int kOcctModuleVersion = 6;

/// The module beside the running command, opened on the first call; null,
/// with one line in `error`, when it cannot be opened.
const OcctModule *OpenOcctModule(std::string &error);

} // namespace matvisu

/// The module's one exported function: its OcctModule, or null when
/// `version` is not the one it was built with.
extern "C" const matvisu::OcctModule *matvisu_occt_module(int version);
