// The entry of matvisu-occt.so: Open CASCADE's side of the command.
#include "cli/OcctModule.h"

#include "step/StepReader.h"

namespace matvisu {
namespace {

class Module final : public OcctModule {
public:
  std::shared_ptr<const Model> LoadStepModelFile(const std::string &fileName,
                                                 std::string &error) const override {
    // The matvisu:: is needed: without it the name would find this method, which would call itself
    // without end.
    return matvisu::LoadStepModelFile(fileName, error);
  }

  // A module without pictures goes with a command that draws nothing.
  PictureStatus ExportModel([[maybe_unused]] const std::string &modelFile,
                            [[maybe_unused]] const std::string &glbFile,
                            [[maybe_unused]] std::string &error) const override {
#ifdef MATVISU_HAVE_PICTURES
    return matvisu::ExportModel(modelFile, glbFile, error);
#else
    return PictureStatus::Failed;
#endif
  }

  PictureStatus RenderModel([[maybe_unused]] const std::string &modelFile,
                            [[maybe_unused]] const std::string &pngFile,
                            [[maybe_unused]] const PictureSettings &settings,
                            [[maybe_unused]] std::string &error) const override {
#ifdef MATVISU_HAVE_PICTURES
    return matvisu::RenderModel(modelFile, pngFile, settings, error);
#else
    return PictureStatus::Failed;
#endif
  }
};

} // namespace
} // namespace matvisu

// C linkage keeps the name unmangled, as the loader looks it up by the string
// "matvisu_occt_module"; default visibility exports it even when the library hides its symbols.
extern "C" __attribute__((visibility("default"))) const matvisu::OcctModule *
matvisu_occt_module(int version) {
  // Made on the first call and kept until the process ends, so the caller may hold the pointer but
  // must not delete it.
  static const matvisu::Module module;
  // Another version gets null, since its idea of the virtual methods may differ.
  return version == matvisu::kOcctModuleVersion ? &module : nullptr;
}
