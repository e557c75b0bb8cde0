// The entry of matvisu-occt.so: Open CASCADE's side of the command.
#include "occt/OcctModule.h"

#ifdef MATVISU_HAVE_PICTURES
#include "occt/DrawnFiles.h"
#endif
#include "occt/StepModelFiles.h"
#include "step/StepReader.h"

namespace matvisu {
namespace {

// Holds no state and passes each call on to a free function that does the work. Calls to a
// function of the same name are qualified with matvisu:: because the bare name would find the
// member itself.
class Module final : public OcctModule {
public:
  std::shared_ptr<const Model>
  LoadStepModelFile(const std::string &fileName, std::string &error,
                    const StepReadOptions &options) const override {
#ifdef MATVISU_HAVE_PICTURES
    // Without pictures this branch is not compiled, and a file marked as drawn takes the plain
    // read below, which keeps no child for a picture.
    if (options.drawn)
      return LoadDrawnStepFile(fileName, error, options, &NoteStepFileRead(fileName));
#endif
    return matvisu::LoadStepModelFile(fileName, error, options,
                                      &NoteStepFileRead(fileName));
  }

  bool WriteStepModel(const std::string &modelFile, const Model &read,
                      const Model &edited, const StepWriting &writing,
                      const std::string &stepFile, std::string &error, bool &badFile,
                      std::string &note) const override {
    return matvisu::WriteStepModel(modelFile, read, edited, writing, stepFile, error,
                                   badFile, note);
  }

  // A module without pictures goes with a command that draws nothing.
  PictureStatus ExportModel([[maybe_unused]] const Drawing &drawing,
                            [[maybe_unused]] const std::string &gltfFile,
                            [[maybe_unused]] std::string &error,
                            [[maybe_unused]] std::string &warning) const override {
#ifdef MATVISU_HAVE_PICTURES
    return matvisu::ExportModel(drawing, gltfFile, error, warning);
#else
    return PictureStatus::Failed;
#endif
  }

  PictureStatus RenderModel([[maybe_unused]] const Drawing &drawing,
                            [[maybe_unused]] const std::string &pngFile,
                            [[maybe_unused]] const PictureSettings &settings,
                            [[maybe_unused]] std::string &error,
                            [[maybe_unused]] std::string &warning) const override {
#ifdef MATVISU_HAVE_PICTURES
    return matvisu::RenderModel(drawing, pngFile, settings, error, warning);
#else
    return PictureStatus::Failed;
#endif
  }
};

} // namespace
} // namespace matvisu

// C linkage keeps the name unmangled, so that it can be looked up in the opened module, and the
// attribute exports it even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const matvisu::OcctModule *
matvisu_occt_module(int version) {
  // Built on the first call and kept until the process ends, so the pointer stays valid. The
  // version is compared before any virtual call, because another build's class may order its
  // virtual functions differently.
  static const matvisu::Module module;
  return version == matvisu::kOcctModuleVersion ? &module : nullptr;
}
