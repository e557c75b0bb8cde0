// `check`'s warnings of what readers through Open CASCADE's document
// explorer show instead, and `show --as explorer`, against that explorer.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

// r ── a (A: s (S, tin), m (M: s (S))), t (T)), b (B, gold, its face f tin)
std::string Model(const std::string &coverings) {
  // `coverings` is JSON text pasted in as it stands, so it must be a whole array. S is used twice,
  // so its tin turns up at both a/s and a/m/s, while A, M and T have no colour of their own.
  // Nothing in the references uses "red": it is there for the coverings, and without one it is the
  // unused material that check warns of.
  return R"({"root": "r",
    "materials": {"gold": "#ffd700", "tin": "#aaaaaa", "red": "#ff0000"},
    "references": {
      "r": {"instances": {"a": "A", "b": "B"}},
      "A": {"instances": {"s": "S", "m": "M", "t": "T"}},
      "M": {"instances": {"s": "S"}}, "S": {"core": "tin"}, "T": {},
      "B": {"core": "gold", "instances": {"f": "B face"}},
      "B face": {"kind": "face", "core": "tin"}},
    "coverings": )" +
         coverings + "}";
}

// The middle part of each explorer warning; the colour that the explorer shows, or "no colour",
// follows it. Being a plain pointer, it can only be joined to a std::string, hence the wrapped
// first literals below.
const char *const kReaders = "; readers that use Open CASCADE's document explorer show ";

TEST_F(MatvisuCommand, CheckTellsWhatTheExplorerShowsInstead) {
  struct Case {
    const char *name;
    std::string coverings;
    std::string warnings;
  };
  // A covering on a/m lies too deep for the explorer: a/m, with no colour of its own, is left with
  // "no colour", and a/m/s falls back to the tin of S. A covering on the face b/f falls back to
  // the face's own tin, not to the gold of the part around it.
  const Case cases[] = {
      {"none", "[]",
       "warning: material \"red\" is neither the core of a used reference nor a "
       "covering\n"},
      {"in context", R"([{"path": "a/s", "material": "red"}])",
       std::string(
           "warning: a/s shows #ff0000 by its colour in context (a covering on this "
           "occurrence)") +
           kReaders + "#aaaaaa\n"},
      // The explorer takes a son of the root's colour from its component,
      // and lets the parts' own colours win below it; t has none.
      {"on a son of the root", R"([{"path": "a", "material": "red"}])",
       std::string(
           "warning: a/s shows #ff0000 by the covering on a above it, whose colour "
           "the explorer gives only where nothing below has its own") +
           kReaders + "#aaaaaa\n" +
           "warning: a/m/s shows #ff0000 by the covering on a above it, whose colour the "
           "explorer gives only where nothing below has its own" +
           kReaders + "#aaaaaa\n"},
      {"deeper", R"([{"path": "a/m", "material": "red"}])",
       std::string("warning: a/m shows #ff0000 by its colour in context (a covering on "
                   "this occurrence)") +
           kReaders + "no colour\n" +
           "warning: a/m/s shows #ff0000 by the colour in context on a/m above it" +
           kReaders + "#aaaaaa\n"},
      {"on a face", R"([{"path": "b/f", "material": "red"}])",
       std::string("warning: b/f shows #ff0000 by its colour in context (a covering on "
                   "this sub-object)") +
           kReaders + "#aaaaaa\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = RunMatvisu({"check", Write("model.json", Model(c.coverings))});
    // The whole output is compared, so a warning too many, such as one for a/t under a covered
    // "a", fails as well.
    EXPECT_EQ(run.out, c.warnings);
    EXPECT_EQ(run.status, 1) << run.err;
  }
  // The "deeper" case once more, now for the fields a program would read.
  const Outcome json =
      RunMatvisu({"check", "--format", "json",
                  Write("model.json", Model(R"([{"path": "a/m", "material": "red"}])"))});
  const Json warnings = Json::parse(json.out)["warnings"];
  // Must stop the test when it fails, since the lines below index both entries.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0]["kind"], "explorer_ignores_colour_in_context");
  // No colour is null here, not the words "no colour" of the text form.
  EXPECT_EQ(warnings[0]["explorer"], nullptr);
  EXPECT_EQ(warnings[1]["kind"], "explorer_ignores_covering_above");
  EXPECT_EQ(warnings[1]["explorer"], "#aaaaaa");
}

// The covering on "a" counts as a colour of its own, because "a" is a son of the root: a/m and
// a/t, which have none, inherit it, while a/s and a/m/s keep their tin. The covering on b/f is
// dropped, so its row shows tin although the model says red.
TEST_F(MatvisuCommand, ShowAsExplorerDrawsTheTreeAsTheExplorerShowsIt) {
  const std::string model = Write(
      "model.json",
      Model(R"([{"path": "a", "material": "red"}, {"path": "b/f", "material": "red"}])"));
  const Outcome run =
      RunMatvisu({"show", "--as", "explorer", "--format", "tsv", "--faces", model});
  EXPECT_EQ(run.out, "path\tmaterial\tcolour\twhy\n"
                     "/\t-\t-\t\n"
                     "a\tred\t#ff0000\t\u25c9 own core\n"
                     "a/s\ttin\t#aaaaaa\t\u25cf core\n"
                     "a/m\tred\t#ff0000\t\u2191 own core of a\n"
                     "a/m/s\ttin\t#aaaaaa\t\u25cf core\n"
                     "a/t\tred\t#ff0000\t\u2191 own core of a\n"
                     "b\tgold\t#ffd700\t\u25cf core\n"
                     "b/f\ttin\t#aaaaaa\t\u25cf core\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // An unknown value for --as is a usage error with status 2, and the message quotes what was
  // given.
  const Outcome bad = RunMatvisu({"show", "--as", "viewer", model});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "matvisu show: --as takes explorer, not \"viewer\"\n");
}

// The colours of every occurrence of `show --format json`, by path.
std::map<std::string, Json> Colours(const std::string &show) {
  // A bare occurrence is entered with a null colour instead of being left out, so comparing two of
  // these maps also compares which paths exist.
  std::map<std::string, Json> colours;
  // Kept in a variable, since a loop straight over the parsed temporary's "occurrences" would run
  // on a destroyed object.
  const Json json = Json::parse(show);
  for (const Json &occurrence : json["occurrences"])
    colours[occurrence["path"]] =
        occurrence["shown"].is_null() ? Json() : occurrence["shown"]["colour"];
  return colours;
}

// STEP files with colours in context, written by `apply`: the explorer of
// Open CASCADE itself tells each part's colour, and `check`'s warnings turn
// what show gives into what `show --as explorer` gives.
TEST_F(MatvisuCommand, ExplorerViewIsWhatOpenCascadesExplorerShows) {
  const std::string sample =
      (std::filesystem::path(MATVISU_COMMAND).parent_path() / "matvisu-sample-step")
          .string();
  if (!std::filesystem::exists(sample))
    GTEST_SKIP() << "built without Open CASCADE";
  const std::string trolley = _Directory + "/trolley.step";
  ASSERT_EQ(RunProgram({sample, trolley}).status, 0);
  // Each script is applied to the untouched trolley, not to the result of the one before, so the
  // edits do not add up.
  const char *const edits[] = {
      "cover \"rear axle\" \"#00ff00\"\n",
      "cover crate \"#123456\"\ncover \"front axle/axle\" \"#0000ff\"\n",
      "core wheel \"#ffffff\"\ncover \"front axle\" \"#00ff00\"\n",
  };
  std::vector<std::string> models{trolley};
  for (const char *script : edits) {
    // The name is built before the push, when the list already holds the trolley: the files are
    // "edited 1.step" to "edited 3.step".
    models.push_back(_Directory + "/edited " + std::to_string(models.size()) + ".step");
    ASSERT_EQ(
        RunMatvisu({"apply", "-o", models.back(), trolley, Write("edits.txt", script)})
            .status,
        0)
        << script;
  }
  // The explorer itself reads each file as the test ends (TearDown).
  for (const std::string &model : models) {
    SCOPED_TRACE(model);
    // Starts from the colours plain show gives; each warning that has an "explorer" entry then
    // overwrites its path, with null where the explorer shows no colour. Other warnings lack that
    // entry and change nothing. A place where the explorer differs but check stays silent
    // therefore fails the comparison, and so does a warning with the wrong colour.
    std::map<std::string, Json> predicted =
        Colours(RunMatvisu({"show", "--format", "json", model}).out);
    const Json check = Json::parse(RunMatvisu({"check", "--format", "json", model}).out);
    for (const Json &warning : check["warnings"])
      if (warning.contains("explorer"))
        predicted[warning["path"]] = warning["explorer"];
    EXPECT_EQ(
        predicted,
        Colours(RunMatvisu({"show", "--as", "explorer", "--format", "json", model}).out));
  }
}

} // namespace
