// End-to-end tests of `matvisu apply`: the edits go to a built tree through
// the library's updates, and what the command then tells must be what a new
// build over the edited model tells (`diff` of the two models, `show` of the
// edited one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

// Shared references at several levels (A at a, b and d/e; P everywhere),
// cores on an assembly and on a part, coverings on a shared reference's
// occurrences and below an instance that later ones follow.
const char *const kModel =
    R"({"root": "r",
        "materials": {"gold": "#ffd700", "tin": "#aaaaaa", "red": "#c00000"},
        "references": {
          "r": {"instances": {"a": "A", "b": "A", "c": "P", "d": "B"}},
          "A": {"core": "gold", "instances": {"x": "P", "y": "Q"}},
          "B": {"instances": {"e": "A", "f": "P"}},
          "P": {},
          "Q": {"core": "tin"},
          "chip": {"instances": {"f": "pad"}},
          "pad": {"kind": "face", "core": "red"}},
        "coverings": [{"path": "a/x", "material": "tin"},
                      {"path": "d/e/y", "material": "red"},
                      {"path": "d/f", "material": "gold"}]})";

// "change path" for each entry of a JSON report's changes.
std::vector<std::string> Changes(const Json &report) {
  std::vector<std::string> changes;
  for (const Json &change : report["changes"])
    changes.push_back(change["change"].get<std::string>() + " " +
                      change["path"].get<std::string>());
  return changes;
}

bool Below(const std::string &path, const std::string &top) {
  return top == "/" || path == top || path.rfind(top + "/", 0) == 0;
}

// Applies `script` to `model` and checks it against a new build of the
// edited model: the changes as diff tells them, the changed subtrees the
// tree reported, every occurrence as show prints it, and the text report.
// Returns apply's JSON report.
Json ExpectApplyAgrees(const std::string &model, const std::string &script) {
  const std::string edited = script + ".model.json";
  const Outcome applied =
      RunMatvisu({"apply", "--format", "json", "-o", edited, model, script});
  EXPECT_EQ(applied.status, 0) << applied.err;
  if (applied.status != 0)
    return Json::object();
  const Outcome diff = RunMatvisu({"diff", "--format", "json", model, edited});
  const Json report = Json::parse(applied.out);
  EXPECT_EQ(report["changes"], Json::parse(diff.out)["changes"]);

  // What an edit changed lies below where the tree says it changed.
  std::vector<std::string> tops;
  for (const Json &edit : report["edits"])
    for (const Json &top : edit["changed_below"])
      tops.push_back(top.get<std::string>());
  for (const Json &change : report["changes"]) {
    const std::string path = change["path"].get<std::string>();
    EXPECT_TRUE(std::any_of(tops.begin(), tops.end(),
                            [&](const std::string &top) { return Below(path, top); }))
        << path << " changed outside every changed subtree";
  }

  // Every occurrence, not only those that changed, answers as a new build.
  const Outcome shown =
      RunMatvisu({"apply", "--show", "--format", "json", model, script});
  EXPECT_EQ(shown.out, RunMatvisu({"show", "--format", "json", edited}).out);

  // The text ends with what diff prints.
  const std::string text = RunMatvisu({"apply", model, script}).out;
  const std::string diffText = RunMatvisu({"diff", model, edited}).out;
  EXPECT_TRUE(text.size() >= diffText.size() &&
              text.compare(text.size() - diffText.size(), diffText.size(), diffText) == 0)
      << text;
  return report;
}

TEST_F(MatvisuCommand, ApplyAgreesWithANewBuildOfTheEditedModel) {
  struct Case {
    const char *name;
    std::string script;
    std::vector<std::string> changes; // as diff tells them: the case shows something
  };
  const Case cases[] = {
      {"a core added on a shared part",
       "core P red\n",
       {"changed b/x", "changed c", "changed d/e/x"}},
      {"a core taken from an assembly",
       "uncore A\n",
       {"changed a", "changed b", "changed b/x", "changed d/e", "changed d/e/x"}},
      {"a core replaced", "core Q red\n", {"changed a/y", "changed b/y"}},
      {"a covering added above others",
       "cover d/e tin\n",
       {"changed d/e", "changed d/e/x", "changed d/e/y"}},
      {"a covering removed", "uncover a/x\n", {"changed a/x"}},
      {"a second covering on one occurrence wins", "cover d/f tin\n", {"changed d/f"}},
      {"an instance added to a shared assembly",
       "add-instance A z Q\n",
       {"added a/z", "added b/z", "added d/e/z"}},
      {"an instance added to a part, which becomes an assembly",
       "add-instance Q z P\n",
       {"added a/y/z", "added b/y/z", "added d/e/y/z"}},
      // The instances after it move up: their subtrees and the coverings
      // below them follow.
      {"an instance removed before others",
       "remove-instance r a\n",
       {"removed a", "removed a/x", "removed a/y"}},
      {"an instance removed from a shared assembly",
       "remove-instance A x\n",
       {"removed a/x", "removed b/x", "removed d/e/x"}},
      {"an instance removed and added back last",
       "remove-instance B e\nadd-instance B e A\n",
       {"changed d/e/y"}},
      // Written in either case, a colour is one material, named in lower
      // case; a named one is made by its own line.
      {"colours the model lacks",
       "material bronze \"#cd7f32\"\ncore P \"#00FF7F\"\ncover c \"#00ff7f\"\n"
       "cover d/f bronze\n",
       {"changed b/x", "changed c", "changed d/e/x", "changed d/f"}},
      {"several edits in a row",
       "# repaint, then move things\n"
       "cover \"d/e\" red   # a comment after an edit\n"
       "\n"
       "core P tin\n"
       "uncover d/e/y\n"
       "add-instance B g A\n"
       "cover d/g/x gold\n"
       "remove-instance r b\n"
       "uncore Q\n",
       {"changed a/y", "removed b", "removed b/x", "removed b/y", "changed c",
        "changed d/e", "changed d/e/x", "added d/g", "added d/g/x", "added d/g/y"}},
  };
  const std::string model = Write("model.json", kModel);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Changes(ExpectApplyAgrees(model, Write("edits.txt", c.script))), c.changes);
  }
}

// An instance's own core wins over its reference's, whatever edit reaches
// the reference: the edit changes the other occurrences only. Instances
// that move up when one before them goes keep their own cores.
TEST_F(MatvisuCommand, ApplyKeepsTheCoresOfInstances) {
  const char *const model =
      R"({"root": "r",
          "materials": {"gold": "#ffd700", "tin": "#aaaaaa", "red": "#c00000"},
          "references": {
            "r": {"instances": {"x": "P", "a": {"reference": "P", "core": "red"},
                                "b": "P", "h": {"reference": "A", "hidden": true}}},
            "A": {"instances": {"p": "P", "q": {"reference": "P", "core": "tin"}}},
            "P": {"core": "gold"}}})";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"core P tin\n", {"changed x", "changed b", "changed h/p"}},
      {"uncore P\n", {"changed x", "changed b", "changed h/p"}},
      {"remove-instance r x\n", {"removed x"}},
      {"remove-instance A p\n", {"removed h/p"}},
      {"remove-instance r x\nadd-instance r x P\ncore P red\n",
       {"changed x", "changed b", "changed h/p"}},
  };
  const std::string written = Write("model.json", model);
  for (const auto &[script, changes] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(Changes(ExpectApplyAgrees(written, Write("edits.txt", script))), changes);
  }
}

// Many edits of every kind on a generated model, chosen from what it holds:
// cores swapped on and off, coverings taken away and put on, instances
// removed before others (which renumbers those after them) and added.
TEST_F(MatvisuCommand, ApplyAgreesOnAGeneratedModel) {
  const std::string model = _Directory + "/generated.json";
  ASSERT_EQ(RunMatvisu({"generate", "--depth", "4", "--fanout", "3", "--density", "0.4",
                        "--seed", "7", "-o", model})
                .status,
            0);
  const Json generated = Json::parse(ReadFile(model));
  std::string script;
  for (const auto &[name, reference] : generated["references"].items())
    script +=
        reference.contains("core") ? "uncore " + name + "\n" : "core " + name + " m6\n";
  std::vector<std::string> uncovered;
  for (const Json &covering : generated["coverings"]) {
    const std::string path = covering["path"].get<std::string>();
    if (uncovered.size() < 6 &&
        std::find(uncovered.begin(), uncovered.end(), path) == uncovered.end()) {
      uncovered.push_back(path);
      script += "uncover " + path + "\n";
    }
  }
  script += "cover i1/i1 m2\ncover i1/i1/i2/i0 m5\nremove-instance L2.1 i0\n"
            "add-instance L3.0 extra L4.1\nremove-instance L1.0 i1\n"
            "cover i0/i2/i0/extra m3\nremove-instance product i0\n";
  EXPECT_FALSE(ExpectApplyAgrees(model, Write("edits.txt", script))["changes"].empty());
}

// A line names a few of the subtrees an edit changed, and counts the rest.
TEST_F(MatvisuCommand, ApplyTellsEachEditAndWhereTheTreeChanged) {
  const std::string model = Write("model.json", kModel);
  const std::string script =
      Write("edits.txt",
            "add-instance B g A\ncore Q red\n\nremove-instance B f   # d/f goes\n");
  const Outcome run = RunMatvisu({"apply", model, script});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "LINE  EDIT                 TREE CHANGED BELOW\n"
                     "1     add-instance B g A   d\n"
                     "2     core Q red           a/y, b/y, d/e/y and 1 more\n"
                     "4     remove-instance B f  d\n"
                     "\n"
                     "CHANGE   OCCURRENCE  OLD   NEW   WHY\n"
                     "changed  a/y         tin   red   \u25cf core\n"
                     "changed  b/y         tin   red   \u25cf core\n"
                     "removed  d/f         gold\n"
                     "added    d/g               gold  \u25cf core\n"
                     "added    d/g/x             gold  \u2191 core of d/g\n"
                     "added    d/g/y             red   \u25cf core\n");
  // EDITS "-" is standard input; only one of the two can be.
  const int input = open(script.c_str(), O_RDONLY);
  EXPECT_EQ(RunMatvisu({"apply", model, "-"}, {}, -1, -1, input).out, run.out);
  close(input);
  EXPECT_EQ(RunMatvisu({"apply", "-", "-"}).err,
            "matvisu apply: only one of MODEL and EDITS can come from stdin (\"-\")\n");

  const Json report =
      Json::parse(RunMatvisu({"apply", "--format", "json", model, script}).out);
  EXPECT_EQ(report["edits"][1],
            Json({{"line", 2},
                  {"edit", "core Q red"},
                  {"changed_below", {"a/y", "b/y", "d/e/y", "d/g/y"}}}));

  // What changed below a subtree named already is not named again.
  const std::pair<const char *, std::vector<std::string>> tops[] = {
      {"remove-instance A x", {"a", "b", "d/e"}}, {"remove-instance r a", {"/"}}};
  for (const auto &[edit, expected] : tops) {
    const Outcome one = RunMatvisu(
        {"apply", "--format", "json", model, Write("one.txt", std::string(edit) + "\n")});
    EXPECT_EQ(Json::parse(one.out)["edits"][0]["changed_below"], Json(expected)) << edit;
  }
}

// Scripts as editors save them: with a byte order mark, with any line ends,
// indented; a quoted word keeps its escaped quote and backslash. Each edit is
// told as written, without its blanks and comment, on its line.
TEST_F(MatvisuCommand, EditScriptsReadAsEditorsWriteThem) {
  const std::vector<std::string> lines = {
      "# swap Q's core", "   core Q red   ", "",
      "\tadd-instance B \"g \\\"\\\\h\" A  # a new g"};
  const Json expected = {{{"line", 2}, {"edit", "core Q red"}},
                         {{"line", 4}, {"edit", "add-instance B \"g \\\"\\\\h\" A"}}};
  struct Case {
    const char *name;
    std::string start; // before the first line
    std::string end;   // of each line
  };
  const Case cases[] = {
      {"LF", "", "\n"},
      {"CRLF", "", "\r\n"},
      {"CR", "", "\r"},
      {"BOM and LF", "\xef\xbb\xbf", "\n"},
      {"BOM and CRLF", "\xef\xbb\xbf", "\r\n"},
  };
  const std::string model = Write("model.json", kModel);
  const std::string edited = _Directory + "/edited.json";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = c.start;
    for (const std::string &line : lines)
      script += line + c.end;
    const Outcome run = RunMatvisu(
        {"apply", "--format", "json", "-o", edited, model, Write("edits.txt", script)});
    ASSERT_EQ(run.status, 0) << run.err;
    Json told = Json::parse(run.out)["edits"];
    for (Json &edit : told)
      edit.erase("changed_below");
    EXPECT_EQ(told, expected);
    const Json instances = Json::parse(ReadFile(edited))["references"]["B"]["instances"];
    EXPECT_EQ(instances.count("g \"\\h"), 1u) << instances;
  }
}

// Hidden instances, an instance's own core and the faces of parts: hiding
// and showing again tell each occurrence below, as diff does; recolouring
// gives the faces of a part that show one colour another, its rest through
// the part's core.
const char *const kFacedModel =
    R"({"root": "board",
        "materials": {"gold": "#ffd700", "tin": "#aaaaaa", "red": "#c00000"},
        "references": {
          "board": {"instances": {"j1": "conn", "j2": {"reference": "conn", "core": "red"},
                                  "u1": {"reference": "ic", "hidden": true}, "u2": "ic"}},
          "conn": {"instances": {"body": "housing", "pins": "pin strip"}},
          "housing": {"core": "tin"},
          "pin strip": {"instances": {"p1": "pin 1", "p2": "pin 2", "p3": "pin 3",
                                      "rest": "pin rest"}},
          "pin 1": {"kind": "face", "core": "gold"},
          "pin 2": {"kind": "face", "core": "gold"},
          "pin 3": {"kind": "face", "core": "tin"},
          "pin rest": {"kind": "rest"},
          "ic": {"core": "tin", "instances": {"top": "ic top", "rest": "ic rest"}},
          "ic top": {"kind": "face", "core": "red"},
          "ic rest": {"kind": "rest"}},
        "coverings": [{"path": "j1/pins/p3", "material": "red"}]})";

TEST_F(MatvisuCommand, ApplyAgreesOnHiddenInstancesAndRecolouredFaces) {
  struct Case {
    const char *name;
    std::string script;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"an assembly hidden",
       "hide j1\n",
       {"hidden j1", "hidden j1/body", "hidden j1/pins", "hidden j1/pins/p1",
        "hidden j1/pins/p2", "hidden j1/pins/p3", "hidden j1/pins/rest"}},
      // Hidden is the instance's: both connectors hide their pins.
      {"an instance of a shared assembly hidden",
       "hide j2/pins\n",
       {"hidden j1/pins", "hidden j1/pins/p1", "hidden j1/pins/p2", "hidden j1/pins/p3",
        "hidden j1/pins/rest", "hidden j2/pins", "hidden j2/pins/p1", "hidden j2/pins/p2",
        "hidden j2/pins/p3", "hidden j2/pins/rest"}},
      {"a hidden one shown again",
       "unhide \"u1 (hidden)\"\n",
       {"unhidden u1", "unhidden u1/top", "unhidden u1/rest"}},
      {"hidden and recoloured at once",
       "hide u2\nrecolour ic - gold\n",
       {"changed u1", "changed u1/rest", "hidden u2", "hidden u2/top", "hidden u2/rest"}},
      // The covering on j1's p3 still wins there.
      {"the faces of one colour recoloured",
       "recolour \"pin strip\" #aaaaaa #00ff7f\n",
       {"changed j2/pins/p3"}},
      {"every pin of one colour, the rest through the part",
       "recolour \"pin strip\" gold red\nrecolour \"pin strip\" - #0000ff\n",
       {"changed j1/pins", "changed j1/pins/p1", "changed j1/pins/p2",
        "changed j1/pins/rest", "changed j2/pins", "changed j2/pins/p1",
        "changed j2/pins/p2", "changed j2/pins/rest"}},
      {"a part's core and the faces that show it",
       "recolour ic tin #123456\n",
       {"changed u1", "changed u1/rest", "changed u2", "changed u2/rest"}},
  };
  const std::string model = Write("faced.json", kFacedModel);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Changes(ExpectApplyAgrees(model, Write("edits.txt", c.script))), c.changes);
  }
  // Hidden goes into the written model, and comes out of it again.
  const std::string edited = _Directory + "/hidden.json";
  ASSERT_EQ(RunMatvisu({"apply", "-o", edited, model,
                        Write("edits.txt", "unhide u1\nhide \"j2\"\n")})
                .status,
            0);
  const Json board = Json::parse(ReadFile(edited))["references"]["board"]["instances"];
  EXPECT_EQ(board["u1"], "ic");
  EXPECT_EQ(board["j2"],
            Json({{"reference", "conn"}, {"core", "red"}, {"hidden", true}}));
}

// Which hides are refused, on a model that has hidden instances.
TEST_F(MatvisuCommand, HideAndUnhideChangeAnInstanceOrAreRefused) {
  const std::pair<const char *, const char *> cases[] = {
      {"hide u1", "the instance at \"u1\" is hidden already"},
      {"unhide u2", "the instance at \"u2\" is not hidden"},
      {"unhide u1/top", "PATH \"u1/top\" names a face of a part: hide the part"},
      {"hide j1/pins/rest",
       "PATH \"j1/pins/rest\" names a rest of a part: hide the part"},
      {"unhide j1\nunhide j1", "the instance at \"j1\" is not hidden"},
  };
  const std::string model = Write("faced.json", kFacedModel);
  for (const auto &[script, error] : cases) {
    const std::string edits = Write("edits.txt", std::string(script) + "\n");
    const Outcome run = RunMatvisu({"apply", model, edits});
    EXPECT_EQ(run.status, 2) << script;
    EXPECT_NE(run.err.find(std::string(": ") + error + "\n"), std::string::npos)
        << run.err;
  }
  // What is shown changes at each occurrence of the instance hidden.
  const Outcome hidden = RunMatvisu(
      {"apply", "--format", "json", model, Write("edits.txt", "hide j2/pins\n")});
  EXPECT_EQ(Json::parse(hidden.out)["edits"][0]["changed_below"],
            Json({"j1/pins", "j2/pins"}));
  const Outcome below = RunMatvisu(
      {"apply", model,
       Write("edits.txt", "hide j1\nhide j1/body\nunhide j1/body\nunhide j1/pins\n")});
  EXPECT_EQ(below.err, _Directory + "/edits.txt:4: the instance at \"j1/pins\" is hidden "
                                    "through \"j1\": unhide that\n");
}

// A colour, #rrggbb, is a word where it follows the first word of a line;
// any other '#' outside quotes starts a comment.
TEST_F(MatvisuCommand, ColoursAreWordsAndOtherHashesStartComments) {
  const std::string script = "#ff0000 starts a comment at the start of a line\n"
                             "material bronze #CD7F32 # a comment\n"
                             "core P #00ff7f#not a colour, a comment\n"
                             "cover c \"#00ff7f\"  # quoted, as before\n"
                             "cover d/f #102030\n";
  const Outcome run =
      RunMatvisu({"apply", "--format", "json", Write("model.json", kModel),
                  Write("edits.txt", script)});
  ASSERT_EQ(run.status, 2);
  // "#00ff7f#not" is no colour: the line lacks its material.
  EXPECT_NE(run.err.find(":3: core expects REFERENCE MATERIAL"), std::string::npos)
      << run.err;
  const std::string fixed = Write(
      "fixed.txt", std::regex_replace(script, std::regex("#00ff7f#not"), "#00ff7f #not"));
  const Outcome good =
      RunMatvisu({"apply", "--format", "json", _Directory + "/model.json", fixed});
  ASSERT_EQ(good.status, 0) << good.err;
  const Json report = Json::parse(good.out);
  std::vector<std::string> told;
  for (const Json &edit : report["edits"])
    told.push_back(edit["edit"].get<std::string>());
  EXPECT_EQ(told, (std::vector<std::string>{"material bronze #CD7F32", "core P #00ff7f",
                                            "cover c \"#00ff7f\"", "cover d/f #102030"}));
}

// A killed apply, convert or generate leaves neither its output nor its
// partial file behind, and neither does one that cannot write.
TEST_F(MatvisuCommand, KilledOrFailedWritesLeaveNoFile) {
  const std::string model = _Directory + "/large.json";
  ASSERT_EQ(RunMatvisu({"generate", "--depth", "3", "--fanout", "8", "-o", model}).status,
            0);
  const std::string edits = Write("edits.txt", "core L1.0 m1\n");
  const std::string output = _Directory + "/out.json";
  const std::vector<std::vector<std::string>> commands = {
      {"apply", "-o", output, model, edits},
      {"convert", model, "-o", output},
      {"generate", "--depth", "3", "--fanout", "8", "-o", output}};
  ExpectKilledWritesLeaveNoFile(commands, output);
  // The partial file is written, then cannot be renamed over a directory.
  std::filesystem::create_directory(output);
  for (const std::vector<std::string> &command : commands) {
    const Outcome run = RunMatvisu(command);
    EXPECT_EQ(run.status, 1) << command[0];
    EXPECT_EQ(run.err, output + ": cannot write: Is a directory\n");
    EXPECT_FALSE(std::filesystem::exists(output + ".partial"));
  }
}

TEST_F(MatvisuCommand, BadEditLinesAreRefusedWithTheirLine) {
  struct Case {
    std::string line;
    std::string error; // after "FILE:2: "
  };
  const std::string edits =
      " (expected core, uncore, cover, uncover, add-instance, remove-instance, material, "
      "hide, unhide, recolour)";
  const Case cases[] = {
      {"paint P red", "unknown edit \"paint\"" + edits},
      // A word is quoted up to a readable length, and still escaped.
      {std::string(79, 'p') + "\x1b" + std::string(3000, 'p') + " P red",
       "unknown edit \"" + std::string(79, 'p') + "\\u001b...\"" + edits},
      // A byte order mark is taken only at the start of the script.
      {"\xef\xbb\xbf"
       "core P red",
       "a byte order mark, which only the start of the script may hold"},
      {"material bronze", "material expects NAME #rrggbb"},
      {"material gold \"#000000\"", "material \"gold\" exists already"},
      {"material bronze brown",
       "the colour of material \"bronze\" is written #rrggbb, not \"brown\""},
      {"material bronze \"#cd7f3\"",
       "the colour of material \"bronze\" is written #rrggbb, not \"#cd7f3\""},
      {"core S \"#123456\"", "no reference \"S\" in the model"},
      {"core P", "core expects REFERENCE MATERIAL"},
      {"uncover a/x tin", "uncover expects PATH"},
      {"cover \"a/x tin", "a quote is left open"},
      {"cover a\"/x\" tin", "a quote inside the word \"a\": quote the whole word"},
      {"cover \"a\\x\" tin",
       "only a quote or a backslash may follow a backslash in quotes"},
      {"core S red", "no reference \"S\" in the model"},
      {"core P silver", "no material \"silver\" in the model"},
      {"core A gold", "reference \"A\" has the core \"gold\" already"},
      {"uncore B", "reference \"B\" has no core"},
      {"cover / red", "the path names the root, which takes a core instead"},
      {"cover a/z red", "PATH \"a/z\": no instance \"z\" in reference \"A\""},
      {"uncover a/y", "no covering on \"a/y\""},
      {"add-instance A x P", "reference \"A\" has an instance \"x\" already"},
      {"add-instance A \"x/y\" P",
       "instance name \"x/y\" must be non-empty and without '/'"},
      {"add-instance A \"\" P", "instance name \"\" must be non-empty and without '/'"},
      {"add-instance A z A", "reference \"A\" would contain itself"},
      {"add-instance P z B",
       "reference \"B\" holds \"P\": reference \"P\" would contain itself"},
      {"add-instance A z pad",
       "reference \"A\" is an assembly: a face belongs in a part"},
      {"add-instance pad z P", "reference \"pad\" is a face of a part and holds nothing"},
      {"add-instance chip z P",
       "reference \"chip\" is a part of sub-objects: it holds nothing else"},
      {"remove-instance A z", "no instance \"z\" in reference \"A\""},
      // A '#' that starts no colour starts a comment, which leaves a word
      // out; a colour after the last word is one word too many.
      {"material bronze #cd7f3",
       "material expects NAME #rrggbb (a # starts a comment unless it starts a colour "
       "#rrggbb: quote a word that starts with #)"},
      {"cover a/x #tin", "cover expects PATH MATERIAL (a # starts a comment unless it "
                         "starts a colour #rrggbb: quote a word that starts with #)"},
      {"uncore A #ff0000", "uncore expects REFERENCE (#ff0000 is read as a colour, not "
                           "as a comment: put a blank after the #)"},
      // A comment and a quoted word are as written: no hint.
      {"core P # red", "core expects REFERENCE MATERIAL"},
      {"uncore A \"#ff0000\"", "uncore expects REFERENCE"},
      {"hide /", "the path names the root, which is no instance"},
      {"hide a/z", "PATH \"a/z\": no instance \"z\" in reference \"A\""},
      {"unhide a/x", "the instance at \"a/x\" is not hidden"},
      {"recolour A gold red", "reference \"A\" is no part of sub-objects"},
      {"recolour chip tin gold", "no sub-object of \"chip\" shows \"tin\""},
      {"recolour chip #c00000 red",
       "the sub-objects of \"chip\" that show \"#c00000\" show \"red\" already"},
      {"recolour chip red silver", "no material \"silver\" in the model"},
      {"recolour S red gold", "no reference \"S\" in the model"},
  };
  const std::string model = Write("model.json", kModel);
  const std::string edited = _Directory + "/edited.json";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The first line is good: a bad one after it still leaves nothing written.
    const std::string script = Write("edits.txt", "core P red\n" + c.line + "\n");
    const Outcome run = RunMatvisu({"apply", "-o", edited, model, script});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, script + ":2: " + c.error + "\n");
    EXPECT_EQ(ReadFile(edited), "");
  }
  // An edit checks the model as the edits before it left it.
  const std::string script =
      Write("edits.txt", "remove-instance r a\ncover b/x red\nuncover a/x\n");
  const Outcome run = RunMatvisu({"apply", model, script});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, script + ":3: PATH \"a/x\": no instance \"a\" in reference \"r\"\n");
  // The script is read within the --max-size limit, as the model is.
  const std::string large = Write("large.txt", "# " + std::string(2000, '-') + "\n");
  EXPECT_EQ(RunMatvisu({"apply", "--max-size", "1K", model, large}).err,
            large + ": the file is larger than 1024 bytes, the limit (see --max-size)\n");
  // A script of exactly the limit is read and applied; one byte more is not.
  const std::string edit = "core P red\n#";
  const std::string atLimit = edit + std::string(1024 - edit.size() - 1, '-') + "\n";
  const Outcome read =
      RunMatvisu({"apply", "--max-size", "1K", model, Write("at-limit.txt", atLimit)});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("core P red"), std::string::npos) << read.out;
  const std::string over = Write("over.txt", atLimit + "\n");
  EXPECT_EQ(RunMatvisu({"apply", "--max-size", "1K", model, over}).err,
            over + ": the file is larger than 1024 bytes, the limit (see --max-size)\n");
  // Edits read from standard input are named "stdin".
  const int input = open(script.c_str(), O_RDONLY);
  const Outcome piped = RunMatvisu({"apply", model, "-"}, {}, -1, -1, input);
  close(input);
  EXPECT_EQ(piped.err, "stdin:3: PATH \"a/x\": no instance \"a\" in reference \"r\"\n");
}

} // namespace
