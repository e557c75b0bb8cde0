/*
 * Turns a loader's answer into checks that each abort the process on failure. A model that is not
 * too big is built into a tree and reported in five styles, with one stack report per path in each
 * style; a refusal only has its error text checked. Streamed reports are first caught in memory,
 * so that they pass the same checks as those returned as strings. The component count wraps the
 * whole run, so whatever the run makes must be gone when it returns. Only the scratch file and its
 * name last from one input to the next.
 */
#include "MatvisuChecks.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZORBaseUnknown.h"
#include "client/MaterialTree.h"
#include "client/Reports.h"
#include "client/TerminalText.h"

namespace matvisufuzz {
namespace {

/// Bigger models add run time, not new behaviour.
constexpr std::size_t kOccurrenceLimit = 4000;

// Occurrences of the root, saturating just above the limit. The loader has
// ruled out references that contain themselves.
std::size_t OccurrenceCount(const matvisu::Model &model) {
  // Zero means not counted yet; a finished count is at least 1, for the reference itself.
  std::vector<std::size_t> count(model.references.size(), 0);
  // An explicit stack, so that deep nesting cannot exhaust the call stack.
  std::vector<std::size_t> open{model.root};
  while (!open.empty()) {
    const std::size_t reference = open.back();
    const std::vector<matvisu::Instance> &instances =
        model.references[reference].instances;
    auto uncounted = std::find_if(instances.begin(), instances.end(),
                                  [&](const auto &son) { return !count[son.reference]; });
    if (uncounted != instances.end()) {
      // The father stays on the stack and is looked at again once this son is counted.
      open.push_back(uncounted->reference);
      continue;
    }
    std::size_t total = 1;
    // A part counts 1, a reference with three such instances 4, and a root holding that one twice
    // 1 + 4 + 4 = 9. Capping at every addition keeps shared references, whose counts can multiply
    // at each level, from overflowing.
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
  // The descent ends because no reference contains itself.
  matvisu::InstancePath chain;
  while (!model.references[model.ReferenceAt(chain)].IsLeaf())
    chain.push_back(0);
  paths.push_back(model.PathText(chain));
  paths.push_back(model.PathText(chain) + "/below a part");
  return paths;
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
  // The buffer and size are only dependable once the stream is flushed or closed, so the text is
  // copied after this; the block above has already ended the writer that uses the stream.
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A report's text: not empty, and JSON that parses back when it is JSON.
// `error`, printed as the command prints it, is one line that says something.
void ExpectOneLine(const std::string &error, const char *what) {
  const std::string line = matvisu::Visible(error);
  Expect(!line.empty() && line.find('\n') == std::string::npos, what);
}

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
      // Fresh strings for each path, so that text left by an earlier one cannot satisfy a check.
      std::string report, error;
      if (matvisu::StackReport(tree, path, style, report, error))
        ExpectReport(report, style);
      else
        ExpectOneLine(error, "a path naming nothing gives one line");
    }
  }
}

} // namespace

void Expect(bool holds, const char *what) {
  if (holds)
    return;
  std::fprintf(stderr, "matvisu fuzz check failed: %s\n", what);
  std::abort();
}

// The command prints an error as Visible makes it.

void ExpectEveryReport(const std::shared_ptr<const matvisu::Model> &model) {
  // Counted before building, so that a huge model costs neither the tree nor its reports.
  if (OccurrenceCount(*model) > kOccurrenceLimit)
    return;
  matvisu::MaterialTree tree;
  Expect(SUCCEEDED(tree.Build(model)), "a loaded model builds");
  MakeReports(tree);
}

void ExpectReportsOrOneLine(const std::shared_ptr<const matvisu::Model> &model,
                            const std::string &error, const char *refusal) {
  if (model) {
    ExpectEveryReport(model);
    return;
  }
  ExpectOneLine(error, refusal);
}

int RunReleasingEverything(const std::uint8_t *data, std::size_t size,
                           void (*run)(const std::string &bytes)) {
  // Compared with the count before the run, so components that were already alive do not matter.
  const std::size_t liveBefore = ZORCountLiveComponents();
  run(std::string(reinterpret_cast<const char *>(data), size));
  Expect(ZORCountLiveComponents() == liveBefore, "every component released");
  return 0;
}

const std::string &WrittenInputFile(const std::string &bytes,
                                    const char *directoryPrefix) {
  // Set on the first call only: later calls reuse the file and ignore their prefix.
  static const std::string *const fileName = [directoryPrefix] {
    std::string directory = (std::filesystem::temp_directory_path() /
                             (std::string(directoryPrefix) + "-XXXXXX"))
                                .string();
    // mkdtemp replaces the X's in place, so the string then holds the real name.
    Expect(mkdtemp(directory.data()) != nullptr, "a scratch directory is made");
    return new std::string(directory + "/input.step");
  }();
  // The static registers the removal once. A failed check aborts, which skips exit handlers and
  // leaves the input on disk.
  static const int removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(*fileName).parent_path(), ignored);
  });
  (void)removedAtExit;
  // Truncation keeps the tail of a longer earlier input out of this one.
  std::ofstream file(*fileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed explicitly, since a write error met in the destructor would go unnoticed.
  Expect(static_cast<bool>(file.flush()), "the input is written");
  return *fileName;
}

} // namespace matvisufuzz
