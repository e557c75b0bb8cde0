// Fuzz target of the STEP structure reader alone, in this process: the
// input bytes are written to a .step file and read from its entities. It
// must end, without a crash, in a model that builds and gives every report,
// or in one line saying why the file goes to the full read.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "MatvisuChecks.h"
#include "step/StepStructure.h"

namespace {

using matvisufuzz::Expect;

// One file per fuzzing process, rewritten for every input.
const std::string &InputFile() {
  static const std::string *const fileName = [] {
    std::string directory =
        (std::filesystem::temp_directory_path() / "zor-step-structure-fuzz-XXXXXX")
            .string();
    Expect(mkdtemp(directory.data()) != nullptr, "a scratch directory is made");
    return new std::string(directory + "/input.step");
  }();
  static const int removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(*fileName).parent_path(), ignored);
  });
  (void)removedAtExit;
  return *fileName;
}

void Run(const std::string &bytes) {
  const std::string &fileName = InputFile();
  {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Expect(static_cast<bool>(file.flush()), "the input is written");
  }
  std::string whyNot;
  const std::shared_ptr<const matvisu::Model> model =
      matvisu::ReadStepStructure(fileName, "input", whyNot);
  Expect(model || !whyNot.empty(), "a file left to the full read says why");
  matvisufuzz::ExpectReportsOrOneLine(model, whyNot, "the reason is one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return matvisufuzz::RunReleasingEverything(data, size, Run);
}
