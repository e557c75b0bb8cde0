// Fuzz target of the STEP files matvisu reads: the input bytes are written
// to a .step file and read, in this process, by Open CASCADE's side of the
// command (occt/OcctModule.h), as every verb reads a STEP file. Open CASCADE
// reads in a child process, so that its crashes and hangs stay there: the
// input must end in one line saying what is wrong, or in a model that builds
// and gives every report, and every component must be released afterwards.
#include <cstdint>
#include <cstdio>
#include <string>

#include "MatvisuChecks.h"
#include "occt/OcctModule.h"

namespace {

using matvisufuzz::Expect;

void Run(const std::string &bytes) {
  const std::string &fileName = matvisufuzz::WrittenInputFile(bytes, "zor-step-fuzz");
  std::string error;
  const matvisu::OcctModule *occt = matvisu_occt_module(matvisu::kOcctModuleVersion);
  Expect(occt != nullptr, "the module's entry answers its own version");
  std::shared_ptr<const matvisu::Model> model =
      occt->LoadStepModelFile(fileName, error, matvisu::StepReadOptions());
  if (!model)
    Expect(error.rfind(fileName + ": ", 0) == 0, "an error names the file");
  matvisufuzz::ExpectReportsOrOneLine(model, error, "a refused file gives one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return matvisufuzz::RunReleasingEverything(data, size, Run);
}
