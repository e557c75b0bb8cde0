// Fuzz target of what the matvisu command reads: the input bytes are a JSON
// model. Loading ends in a model or in one line saying what is wrong; a model
// is built into a tree and every report is made from it (show, bare, and the
// stack of a few paths, as text, coloured text, JSON and TSV). JSON reports
// must parse back, and every component must be released afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MaterialTree.h"
#include "ModelLoader.h"
#include "Reports.h"
#include "TerminalText.h"
#include "ZORBaseUnknown.h"

namespace {

/// Bigger models add run time, not new behaviour.
constexpr std::size_t kOccurrenceLimit = 4000;

void Expect(bool holds, const char *what) {
  if (holds)
    return;
  std::fprintf(stderr, "matvisu fuzz check failed: %s\n", what);
  std::abort();
}

// Occurrences of the root, saturating just above the limit. The loader has
// ruled out references that contain themselves.
std::size_t OccurrenceCount(const matvisu::Model &model) {
  std::vector<std::size_t> count(model.references.size(), 0);
  std::vector<std::size_t> open{model.root};
  while (!open.empty()) {
    const std::size_t reference = open.back();
    const std::vector<matvisu::Instance> &instances =
        model.references[reference].instances;
    auto uncounted = std::find_if(instances.begin(), instances.end(),
                                  [&](const auto &son) { return !count[son.reference]; });
    if (uncounted != instances.end()) {
      open.push_back(uncounted->reference);
      continue;
    }
    std::size_t total = 1;
    for (const matvisu::Instance &instance : instances)
      total = std::min(total + count[instance.reference], kOccurrenceLimit + 1);
    count[reference] = total;
    open.pop_back();
  }
  return count[model.root];
}

// The root, every covered occurrence, the first-instance chain to a part,
// and paths that name nothing.
std::vector<std::string> StackPaths(const matvisu::Model &model) {
  std::vector<std::string> paths{"/", "", "no such instance", "//"};
  for (std::size_t index = 0; index < model.coverings.size() && index < 4; ++index)
    paths.push_back(model.PathText(model.coverings[index].path));
  matvisu::InstancePath chain;
  while (!model.references[model.ReferenceAt(chain)].IsPart())
    chain.push_back(0);
  paths.push_back(model.PathText(chain));
  paths.push_back(model.PathText(chain) + "/below a part");
  return paths;
}

// The command prints an error as Visible makes it.
void ExpectOneLine(const std::string &error, const char *what) {
  const std::string line = matvisu::Visible(error);
  Expect(!line.empty() && line.find('\n') == std::string::npos, what);
}

void ExpectJson(const std::string &report) {
  Expect(nlohmann::json::accept(report), "a JSON report parses back");
}

// What a streamed report writes, caught in memory.
template <class Report> std::string Written(Report report) {
  char *buffer = nullptr;
  std::size_t size = 0;
  std::FILE *file = open_memstream(&buffer, &size);
  Expect(file != nullptr, "a memory stream opens");
  {
    matvisu::ReportOutput out(file);
    report(out);
    Expect(out.Finish(), "a report is written whole");
  }
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A report's text: not empty, and JSON that parses back when it is JSON.
void ExpectReport(const std::string &report, const matvisu::Style &style) {
  Expect(!report.empty(), "a report says something");
  if (style.format == matvisu::Format::Json)
    ExpectJson(report);
}

void MakeReports(const matvisu::MaterialTree &tree) {
  using matvisu::Format;
  const matvisu::Style styles[] = {{Format::Text, false, false},
                                   {Format::Text, true, false},
                                   {Format::Text, true, true},
                                   {Format::Json, false, false},
                                   {Format::Tsv, false, false}};
  for (const matvisu::Style &style : styles) {
    ExpectReport(Written([&](matvisu::ReportOutput &out) {
                   matvisu::ShowReport(tree, matvisu::ShowFilter(), style, out);
                 }),
                 style);
    ExpectReport(Written([&](matvisu::ReportOutput &out) {
                   matvisu::BareReport(tree, style, out);
                 }),
                 style);
    for (const std::string &path : StackPaths(*tree.GetModel())) {
      std::string report, error;
      if (matvisu::StackReport(tree, path, style, report, error))
        ExpectReport(report, style);
      else
        ExpectOneLine(error, "a path naming nothing gives one line");
    }
  }
}

void Run(const std::string &text) {
  std::string error;
  std::shared_ptr<const matvisu::Model> model = matvisu::LoadModel(text, error);
  if (!model) {
    ExpectOneLine(error, "a refused model gives one line");
    return;
  }
  if (OccurrenceCount(*model) > kOccurrenceLimit)
    return;
  matvisu::MaterialTree tree;
  Expect(SUCCEEDED(tree.Build(model)), "a loaded model builds");
  MakeReports(tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::size_t liveBefore = ZORCountLiveComponents();
  Run(std::string(reinterpret_cast<const char *>(data), size));
  Expect(ZORCountLiveComponents() == liveBefore, "every component released");
  return 0;
}
