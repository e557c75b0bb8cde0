// `matvisu check --expect`: a model held against the snapshot that `show
// --format json` wrote of it, as a pipeline pins the colours of an export.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::ordered_json;

// The model lies in the source tree and is passed straight to each run; the tests edit the
// snapshot taken of it, not the model, so what is "now" stays the same from case to case.
const std::string kBicycle = std::string(MATVISU_SOURCE_DIR) + "/cli/bicycle.json";

// Finds an occurrence by its path with a linear walk. The iterator points into the caller's
// `snapshot`, so writing through it changes the document that is dumped later. A path that is not
// there is recorded as a test failure at once, which tells a stale path in a case from a wrong
// answer of the command.
Json::iterator Occurrence(Json &snapshot, const std::string &path) {
  // Bound by reference: a copy would give back an iterator into a local that dies on return.
  Json &occurrences = snapshot["occurrences"];
  for (auto it = occurrences.begin(); it != occurrences.end(); ++it)
    if ((*it)["path"] == path)
      return it;
  ADD_FAILURE() << "no occurrence " << path;
  return occurrences.end();
}

// Each case edits the bicycle's own snapshot: what it says is how the model
// differs from the edited snapshot.
TEST_F(MatvisuCommand, CheckExpectTellsEachOccurrenceThatShowsOtherwise) {
  // One run of show serves every case; the text is kept and parsed again per case.
  const Outcome shown = RunMatvisu({"show", "--format", "json", kBicycle});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // `edit` is a plain function pointer, so a case's lambda cannot capture anything; all it may
  // change is the snapshot it is handed. `out` is the whole of stdout, not a part of it.
  struct Case {
    const char *name;
    void (*edit)(Json &);
    int status;
    std::string out;
  };
  // Paths are looked up at the time of each edit. In "renamed" the first statement already turns
  // "saddle/seat" into "saddle/pad", so the second must ask for the new path. The name has to
  // change as well, since a snapshot whose path does not end in its occurrence's name is refused
  // with status 2 instead of compared.
  const Case cases[] = {
      {"unchanged", [](Json &) {}, 0,
       "Every occurrence shows what the snapshot holds.\n"},
      // Only the colour: the same material name must not hide it.
      {"recoloured",
       [](Json &s) { (*Occurrence(s, "fork"))["shown"]["colour"] = "#000000"; }, 1,
       "changed: fork: now steel (#8c9399, core); in the snapshot steel (#000000, "
       "core)\n"},
      {"another connection",
       [](Json &s) { (*Occurrence(s, "frame"))["shown"]["kind"] = "core"; }, 1,
       "changed: frame: now blue paint (#1f5fbf, covering); in the snapshot blue paint "
       "(#1f5fbf, core)\n"},
      {"another kind", [](Json &s) { (*Occurrence(s, "fork"))["kind"] = "assembly"; }, 1,
       "changed: fork: now part, steel (#8c9399, core); in the snapshot assembly, steel "
       "(#8c9399, core)\n"},
      {"bare in the snapshot",
       [](Json &s) { (*Occurrence(s, "front wheel/hub"))["shown"] = nullptr; }, 1,
       "changed: front wheel/hub: now aluminium (#c8ccd0, core); in the snapshot -\n"},
      {"hidden in the snapshot",
       [](Json &s) { (*Occurrence(s, "fork"))["hidden"] = true; }, 1,
       "unhidden: fork: hidden in the snapshot, not now\n"},
      // Order does not matter, as in diff; a renamed occurrence is one gone
      // and one new, every occurrence below it too.
      {"reordered",
       [](Json &s) {
         // Swaps the two whole array elements, path included. Both keep the same father, so the
         // snapshot stays well formed and only the order differs.
         std::iter_swap(Occurrence(s, "front wheel/hub"),
                        Occurrence(s, "front wheel/rim"));
       },
       0, "Every occurrence shows what the snapshot holds.\n"},
      {"renamed",
       [](Json &s) {
         (*Occurrence(s, "saddle/seat"))["path"] = "saddle/pad";
         (*Occurrence(s, "saddle/pad"))["name"] = "pad";
       },
       1,
       "removed: saddle/pad: in the snapshot only, showing leather (#7b4a2b, core)\n"
       "added: saddle/seat: not in the snapshot, shows leather (#7b4a2b, core)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that no edit leaks into the next one.
    Json snapshot = Json::parse(shown.out);
    c.edit(snapshot);
    const std::string file = Write("snapshot.json", snapshot.dump());
    const Outcome run = RunMatvisu({"check", "--expect", file, kBicycle});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Differences are a result and go to stdout; stderr must stay empty even when the status is 1.
    EXPECT_EQ(run.err, "");
  }
}

// Taking "fork" out of the snapshot makes it "added" with a null `expected`. Renaming the material
// of "frame" while its colour stays #1f5fbf must still count as "changed".
TEST_F(MatvisuCommand, CheckExpectInJsonGivesBothSides) {
  Json snapshot = Json::parse(RunMatvisu({"show", "--format", "json", kBicycle}).out);
  // The erase comes before the lookup of "frame", because erasing from the array invalidates
  // iterators at and behind the removed element.
  snapshot["occurrences"].erase(Occurrence(snapshot, "fork"));
  (*Occurrence(snapshot, "frame"))["shown"]["material"] = "red paint";
  const std::string file = Write("snapshot.json", snapshot.dump());
  const Outcome run =
      RunMatvisu({"check", "--format", "json", "--expect", file, kBicycle});
  EXPECT_EQ(run.status, 1);
  // Parsing both sides makes white space irrelevant, but ordered_json compares objects with their
  // keys in order, so the order of keys is pinned too, as is "changed" before "added".
  EXPECT_EQ(Json::parse(run.out), Json::parse(R"({"differences": [
      {"change": "changed", "path": "frame",
       "expected": {"kind": "part", "shown": {"kind": "covering", "material": "red paint", "colour": "#1f5fbf"}},
       "now": {"kind": "part", "shown": {"kind": "covering", "material": "blue paint", "colour": "#1f5fbf"}}},
      {"change": "added", "path": "fork", "expected": null,
       "now": {"kind": "part", "shown": {"kind": "core", "material": "steel", "colour": "#8c9399"}}}]})"));
}

// A bad snapshot is one line on stderr and status 2, never a difference.
TEST_F(MatvisuCommand, CheckExpectRefusesWhatNoShowWrote) {
  // A well-formed root, so that the case using it gets past the check of the first occurrence and
  // fails on the second one alone.
  const std::string root =
      R"({"path": "/", "name": "bicycle", "reference": "bicycle", "kind": "assembly", "shown": null})";
  struct Case {
    const char *name;
    std::string text;
    std::string error;
  };
  // A missing "shown" is refused, whereas a null one is valid and means a bare occurrence. "a/b"
  // does end in its name "b", but no occurrence "a" stands before it to be its father.
  const Case cases[] = {
      {"not JSON", "{",
       "FILE: malformed JSON at line 1, column 2: syntax error while parsing object key "
       "- "
       "unexpected end of input; expected string literal"},
      {"no occurrences", R"({"root": "bicycle"})",
       "FILE: not a snapshot of `matvisu show --format json`: no \"occurrences\" array"},
      {"empty", R"({"occurrences": []})", "FILE: the snapshot has no occurrence"},
      {"a subtree",
       R"({"occurrences": [{"path": "fork", "name": "fork", "reference": "fork", "kind": "part", "shown": null}]})",
       "FILE: the first occurrence is not the root \"/\": the snapshot must be of the "
       "whole model"},
      {"no shown material",
       R"({"occurrences": [{"path": "/", "name": "b", "reference": "b", "kind": "part"}]})",
       "FILE: occurrence 1 lacks a path, name, reference, kind or shown material"},
      {"a path out of place",
       R"({"occurrences": [)" + root +
           R"(, {"path": "a/b", "name": "b", "reference": "x", "kind": "part", "shown": null}]})",
       "FILE: occurrence \"a/b\" is not its father's path and its name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("snapshot.json", c.text);
    const Outcome run = RunMatvisu({"check", "--expect", file, kBicycle});
    std::string error = c.error;
    // Each expected error starts with the four letters FILE, which give way here to the path of
    // the snapshot just written; a new case must start the same way.
    error.replace(0, 4, file);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "matvisu check: --expect " + error + "\n");
  }
}

} // namespace
