// Fuzz target of what the matvisu command reads: the input bytes are a JSON
// model. Loading ends in a model or in one line saying what is wrong; a model
// is built into a tree and every report is made from it (show, bare, and the
// stack of a few paths, as text, coloured text, JSON and TSV). JSON reports
// must parse back, and every component must be released afterwards.
#include <cstdint>
#include <string>

#include "MatvisuChecks.h"
#include "client/ModelLoader.h"

namespace {

void Run(const std::string &text) {
  std::string error;
  std::shared_ptr<const matvisu::Model> model = matvisu::LoadModel(text, error);
  matvisufuzz::ExpectReportsOrOneLine(model, error, "a refused model gives one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return matvisufuzz::RunReleasingEverything(data, size, Run);
}
