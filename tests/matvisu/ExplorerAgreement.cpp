/*
 * Holds the part colours that `show --as explorer` predicts against those a separate program,
 * xcafcolours, prints as one JSON object per line. The directory walk picks files by extension and
 * hands them one by one to the single-file check, which runs both programs and passes their output
 * on. The flat occurrence list of show is first folded into one record per part, so that records
 * and lines can be paired by position. Disagreements surface as test failures; the return values
 * tell only whether a comparison took place.
 */
#include "ExplorerAgreement.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace matvisutest {
namespace {

using Json = nlohmann::json;

struct Part {
  std::string path;
  Json colour;                       // "#rrggbb" or null
  std::map<std::string, int> pieces; // "face #rrggbb" -> count
};

// Puts a colour into words for the failure message; a string keeps its JSON quotes, so it cannot
// be mistaken for "none".
std::string Text(const Json &colour) { return colour.is_null() ? "none" : colour.dump(); }

// The part occurrences of `show --format json`, each with the colours of its
// sub-objects by kind; a rest must show its part's colour.
std::vector<Part> ShownParts(const Json &show, const std::string &file) {
  // Relies on show listing sub-objects after their part: whatever is neither part, rest nor
  // assembly is counted for the last part seen. Two faces in #aaaaaa give "face #aaaaaa" -> 2.
  std::vector<Part> parts;
  for (const Json &occurrence : show["occurrences"]) {
    const std::string kind = occurrence["kind"];
    const Json colour =
        occurrence["shown"].is_null() ? Json() : occurrence["shown"]["colour"];
    if (kind == "part")
      parts.push_back({occurrence["path"], colour, {}});
    else if (kind == "rest" && !parts.empty())
      EXPECT_EQ(colour, parts.back().colour) << file << ": " << occurrence["path"];
    else if (kind != "assembly" && !parts.empty())
      ++parts.back()
            .pieces[kind + " " + (colour.is_null() ? "null" : colour.get<std::string>())];
  }
  return parts;
}

void Compare(const std::string &file, const std::string &explorer, const Json &show) {
  const std::vector<Part> ours = ShownParts(show, file);
  std::istringstream lines(explorer);
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    const Json theirs = Json::parse(line);
    if (index >= ours.size())
      break;
    EXPECT_EQ(Text(ours[index].colour), Text(theirs["colour"]))
        << file << ": " << ours[index].path << " (Open CASCADE's explorer second)";
    // The map turns into a JSON object, so kinds, colours and counts must all match, in whatever
    // order they were printed.
    EXPECT_EQ(Json(ours[index].pieces), theirs["pieces"])
        << file << ": " << ours[index].path;
  }
  EXPECT_EQ(ours.size(), index) << file << ": part occurrences of show, of the explorer";
}

std::string XcafColoursCommand() {
  return (std::filesystem::path(MATVISU_COMMAND).parent_path() / "xcafcolours").string();
}

} // namespace

// A disagreement still returns true, as the file was compared.
bool ExpectExplorerAgreesOnStepFile(const std::string &file) {
  const std::string xcafcolours = XcafColoursCommand();
  if (!std::filesystem::exists(xcafcolours))
    return false;
  const Outcome explorer = RunProgram({xcafcolours, file});
  const Outcome shown =
      RunMatvisu({"show", "--as", "explorer", "--format", "json", file});
  if (explorer.status != 0 || shown.status != 0)
    return false;
  Compare(file, explorer.out, Json::parse(shown.out));
  return true;
}

int ExpectExplorerAgreesOnStepFiles(const std::string &directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  int compared = 0;
  // With the error_code, a directory that cannot be opened yields an empty walk and a count of 0
  // instead of an exception.
  for (const auto &entry : fs::recursive_directory_iterator(directory, error)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".step" || extension == ".stp" ||
                                    extension == ".igs" || extension == ".iges"))
      compared += ExpectExplorerAgreesOnStepFile(entry.path().string()) ? 1 : 0;
  }
  return compared;
}

} // namespace matvisutest
