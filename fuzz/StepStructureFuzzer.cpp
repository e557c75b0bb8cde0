// Fuzz target of the STEP structure reader alone, in this process: the
// input bytes are written to a .step file and read from its entities. It
// must end, without a crash, in a model that builds and gives every report,
// or in one line saying why the file goes to the full read.
#include <cstdint>
#include <string>

#include "MatvisuChecks.h"
#include "step/StepStructure.h"

namespace {

using matvisufuzz::Expect;

void Run(const std::string &bytes) {
  const std::string &fileName =
      matvisufuzz::WrittenInputFile(bytes, "zor-step-structure-fuzz");
  std::string whyNot;
  // With the entities a save would edit, so that finding them is fuzzed too.
  matvisu::StepEntityMap entities;
  const std::shared_ptr<const matvisu::Model> model =
      matvisu::ReadStepStructure(fileName, "input", whyNot, &entities);
  Expect(model || !whyNot.empty(), "a file left to the full read says why");
  matvisufuzz::ExpectReportsOrOneLine(model, whyNot, "the reason is one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return matvisufuzz::RunReleasingEverything(data, size, Run);
}
