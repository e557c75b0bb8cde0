// matvisu on STEP files that the tests write through Open CASCADE: what the
// reader makes of each kind of colour, the same answers through the JSON
// model, and refused files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Quantity_Color.hxx>
#include <TDF_Label.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "StepChecks.h"
#include "client/ModelWriter.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"
#include "step/StepProgress.h"
#include "step/StepReader.h"
#include "step/XcafModel.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

class MatvisuStep : public MatvisuCommand {
protected:
  // The hand cart, written to `name` in the scratch directory.
  std::string WriteHandCart(const std::string &name = "hand cart.step") {
    XcafBuilder builder;
    BuildHandCart(builder);
    const std::string fileName = _Directory + "/" + name;
    EXPECT_TRUE(builder.Write(fileName));
    return fileName;
  }
};

// Every occurrence, checked by hand against the rules: a part's colour is a
// core on it; a coloured face an object below the part with its own core;
// an instance's colour a core on its occurrences that replaces the part's
// (bolt (2)); a colour in context a covering; "axle" has no name of its
// own and takes its part's; two components named "bolt" become "bolt" and
// "bolt (2)".
TEST_F(MatvisuStep, ShowJsonResolvesEveryKindOfColour) {
  const std::string fileName = WriteHandCart();
  const Outcome run = RunMatvisu({"show", "--format", "json", fileName});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(std::string(MATVISU_TEST_DIR) + "/show-hand-cart.json"));
}

TEST_F(MatvisuStep, ShowTextOnTheHandCart) {
  const Outcome run = RunMatvisu({"show", "--no-color", WriteHandCart()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFile(std::string(MATVISU_TEST_DIR) + "/show-hand-cart.txt"));
}
// What the reader understood, written as a JSON model, gives the same
// answers to every verb; a STEP file is known by its header too.
TEST_F(MatvisuStep, ConvertedModelAndHeaderGiveTheSameAnswers) {
  const std::string step = WriteHandCart();
  const std::string json = _Directory + "/hand cart.json";
  const Outcome convert = RunMatvisu({"convert", step, "-o", json});
  ASSERT_EQ(convert.status, 0) << convert.err;
  EXPECT_EQ(convert.out, "");
  EXPECT_EQ(RunMatvisu({"convert", step}).out, ReadFile(json));
  const std::string unnamed = WriteHandCart("hand cart.model");
  const std::vector<std::vector<std::string>> verbs = {
      {"show", "--format", "json"},
      {"show", "--no-color"},
      {"bare", "--format", "json"},
      {"stack", "--format", "json", "", "left wheel/hub"},
      {"stack", "--no-color", "", "bolt (2)"},
      {"stack", "--format", "json", "", "right wheel/tyre/face 3"},
  };
  for (std::vector<std::string> arguments : verbs) {
    auto model = std::find(arguments.begin(), arguments.end(), "");
    if (model == arguments.end())
      model = arguments.insert(arguments.end(), "");
    auto run = [&](const std::string &fileName) {
      *model = fileName;
      return RunMatvisu(arguments);
    };
    const Outcome fromStep = run(step);
    EXPECT_EQ(fromStep.status, 0) << fromStep.err;
    EXPECT_NE(fromStep.out, "");
    EXPECT_EQ(run(json).out, fromStep.out) << arguments[0];
    EXPECT_EQ(run(unnamed).out, fromStep.out) << arguments[0];
  }
}

// A colour in context on a sub-assembly's occurrence is a covering: it wins
// over the colours of the parts below it, on that occurrence only.
TEST_F(MatvisuStep, ColourInContextOnASubAssemblyCoversThePartsBelow) {
  XcafBuilder builder;
  BuildCoveredAssembly(builder);
  const std::string fileName = _Directory + "/covered.step";
  ASSERT_TRUE(builder.Write(fileName));
  const Outcome run = RunMatvisu({"show", "--no-color", fileName});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out.substr(0, run.out.find("\n\n") + 1),
      "OCCURRENCE      REFERENCE  MATERIAL  WHY\n"
      "top                        -\n"
      "├─ middle                  -\n"
      "│  └─ group                #ff0000   ◆ covering\n"
      "│     ├─ pin               #ff0000   ↑ covering of middle/group, over ● #0000ff\n"
      "│     └─ plain             #ff0000   ↑ covering of middle/group\n"
      "└─ middle (2)   middle     -\n"
      "   └─ group                -\n"
      "      ├─ pin               #0000ff   ● core\n"
      "      └─ plain             -\n");
}

// The change, path, old colour and new colour of each line of a TSV report
// of diff or apply: not why, which a STEP file may tell otherwise.
std::vector<std::string> ChangedColours(const std::string &tsv) {
  std::vector<std::string> changes;
  std::istringstream lines(tsv);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
      fields.push_back(field);
    fields.resize(7);
    changes.push_back(fields[0] + " " + fields[1] + " " + fields[3] + " " + fields[5]);
  }
  return changes;
}

// `apply --rewrite -o edited.step` writes the edited model's colours into
// the hand cart's own shapes and structure through Open CASCADE's writer
// (the text edit has tests of its own): read back, every occurrence shows what
// the edited model shows, hidden or not, and Open CASCADE's own tools agree
// on every part, but where the file cannot say it: an assembly's core,
// which OCCT's writer cannot hold, goes on the components that instance it,
// and the root's on those below it, so that the root alone no longer shows
// it; a hidden instance without colour is written grey, which matvisu reads
// back as none and OCCT's tools as grey.
TEST_F(MatvisuStep, EditedStepShowsWhatTheEditedModelShows) {
  struct Case {
    const char *name;
    const char *script;
    std::map<std::string, std::string> written;  // where the file differs
    std::map<std::string, std::string> explored; // where OCCT's tools differ too
    /// apply's report tells what diff of the file and the written file
    /// tells: false where the file shows otherwise (`written`).
    bool toldAsDiff = true;
  };
  const Case cases[] = {
      {"new colours, a covering, an instance added and one removed",
       "material gold #ffd700\n"
       "core tyre #00ff7f\n"                // on a part instanced twice
       "core \"tyre face 3\" \"#4040ff\"\n" // a face's colour
       "cover \"right wheel/hub\" gold\n"
       "uncover \"left wheel/hub\"\n"
       "cover \"left wheel/axle\" \"#0a0b0c\"\n"
       "remove-instance \"hand cart\" \"bolt (2)\"\n"
       "add-instance \"Rad Größe 2\" spare bolt\n",
       {},
       {}},
      // The one on the left wheel wins over the one on its hub.
      {"coverings on sons of the root",
       "cover deck \"#102030\"\ncover \"left wheel\" \"#405060\"\n",
       {},
       {}},
      // The right wheel's own core replaces it there.
      {"a core on an assembly", "core \"Rad Größe 2\" \"#abcdef\"\n", {}, {}},
      {"a core on the root", "core \"hand cart\" \"#abcdef\"\n", {{"/", "-"}}, {}, false},
      {"a hidden part without colour", "uncore lamp\n", {}, {{"lamp", "#9e9e9e hidden"}}},
      // The tyre is hidden in both wheels: hidden belongs to an instance.
      {"instances hidden and shown again",
       "hide \"left wheel\"\nhide deck\nhide \"right wheel/tyre\"\nunhide lamp\n",
       {},
       {{"left wheel/tyre", "#9e9e9e hidden"},
        {"left wheel/axle", "#9e9e9e hidden"},
        {"right wheel/tyre", "#9e9e9e hidden"}}},
      // The tyre's rest shows its core, which it gets; its dark face another.
      {"the faces of a part recoloured",
       "recolour tyre - #00ff7f\nrecolour tyre #202020 #4040ff\n",
       {},
       {}},
  };
  const std::string original = WriteHandCart();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const std::string edits = Write("edits.txt", test.script);
    const std::string step = _Directory + "/edited.step";
    const std::string json = _Directory + "/edited.json";
    const Outcome toStep =
        RunMatvisu({"apply", "--rewrite", "-o", step, original, edits});
    ASSERT_EQ(toStep.status, 0) << toStep.err;
    ASSERT_EQ(RunMatvisu({"apply", "-o", json, original, edits}).status, 0);
    std::map<std::string, std::string> expected = ShownColours(json);
    for (const auto &[path, colour] : test.written)
      expected[path] = colour;
    EXPECT_EQ(Among(ShownColours(step), expected), expected);
    for (const auto &[path, colour] : test.explored)
      expected[path] = colour;
    const std::map<std::string, std::string> explored = ExploredColours(step);
    EXPECT_EQ(explored, Among(expected, explored));
    // apply tells what diff of the file and the written file tells: each
    // change, where, and its colours.
    if (test.toldAsDiff) {
      EXPECT_EQ(
          ChangedColours(RunMatvisu({"apply", "--format", "tsv", original, edits}).out),
          ChangedColours(RunMatvisu({"diff", "--format", "tsv", original, step}).out));
    }
  }
}

// A killed apply or convert leaves no STEP file, nor its partial file.
TEST_F(MatvisuStep, KilledStepWritesLeaveNoFile) {
  const std::string original = WriteHandCart();
  const std::string edits = Write("edits.txt", "hide deck\n");
  const std::string output = _Directory + "/out.step";
  ExpectKilledWritesLeaveNoFile(
      {{"apply", "-o", output, original, edits}, {"convert", original, "-o", output}},
      output);
}

// Where a component carries its own colour, an edit of its part's or its
// assembly's colour, or a component removed before it, leaves it showing
// its own: apply reports what diff of the file and the written one tells,
// both as a STEP file and as a JSON model.
TEST_F(MatvisuStep, ApplyReportsWhatTheWrittenFileShows) {
  struct Case {
    const char *script;
    bool written; // the STEP file names the instances as the model does
    // The STEP file holds an assembly's core as the colour of the components
    // that instance it (docs/step.md): read back, their own cores.
    bool assemblyCore = false;
  };
  const Case cases[] = {
      {"core bolt \"#123456\"\n", true}, // "bolt (2)" keeps its gold
      {"uncore bolt\n", true},
      // The right wheel keeps its red.
      {"core \"Rad Größe 2\" \"#123456\"\n", true, true},
      // "bolt (2)" moves up, keeping its gold; the file, which then holds one
      // component of that name, names it "bolt".
      {"remove-instance \"hand cart\" bolt\n", false},
      // The deck's part, which nothing uses then, does not become a top of
      // the file.
      {"remove-instance \"hand cart\" deck\ncore bolt \"#123456\"\n"
       "core \"tyre face 3\" \"#4040ff\"\n",
       true},
  };
  const std::string original = WriteHandCart();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.script);
    const std::string edits = Write("edits.txt", test.script);
    for (const char *written : {"edited.json", "edited.step"}) {
      if (!test.written && std::string(written) == "edited.step")
        continue;
      const std::string output = _Directory + "/" + written;
      const Outcome applied =
          RunMatvisu({"apply", "--format", "tsv", "-o", output, original, edits});
      ASSERT_EQ(applied.status, 0) << applied.err;
      EXPECT_FALSE(applied.out.empty());
      std::string reread = RunMatvisu({"diff", "--format", "tsv", original, output}).out;
      if (test.assemblyCore && std::string(written) == "edited.step")
        reread = std::regex_replace(
            std::regex_replace(reread, std::regex("\u25c9 own core"), "\u25cf core"),
            std::regex("own core of"), "core of");
      EXPECT_EQ(applied.out, reread) << written;
    }
  }
}

// The rest of a part's faces is no label of the file: a colour of its own,
// which only an edit gives it, is refused rather than lost; so is a
// covering on a face's occurrence, which no colour in context holds.
TEST_F(MatvisuStep, ColourOnTheRestOfAPartIsNotWritten) {
  const std::string original = WriteHandCart();
  const std::string rest =
      ": the rest of a part's faces shows the part's colour in a STEP file\n";
  const std::pair<const char *, std::string> cases[] = {
      {"core \"tyre other faces\" \"#123456\"\n",
       "cannot write a colour on reference \"tyre other faces\"" + rest},
      {"cover \"left wheel/tyre/other faces\" \"#123456\"\n",
       "cannot write a colour on \"left wheel/tyre/other faces\"" + rest},
      {"cover \"left wheel/tyre/face 3\" \"#123456\"\n",
       "cannot write the covering on \"left wheel/tyre/face 3\": a STEP file colours in "
       "context chains of components, which no object of a part ends\n"},
  };
  for (const auto &[script, error] : cases) {
    const std::string step = _Directory + "/edited.step";
    const Outcome run =
        RunMatvisu({"apply", "-o", step, original, Write("edits.txt", script)});
    EXPECT_EQ(run.status, 2) << script;
    EXPECT_EQ(run.err, step + ": " + error);
    EXPECT_EQ(ReadFile(step), "");
  }
}

// The colours are written as the file's display values, each byte over 255,
// only those something shows, and the schema is the one asked for.
TEST_F(MatvisuStep, StepOutputHoldsTheColourValuesAndTheSchema) {
  const std::string original = WriteHandCart();
  const std::string edits =
      Write("edits.txt", "material unused \"#123456\"\ncore deck \"#40bfd9\"\n");
  struct Case {
    std::vector<std::string> options;
    const char *schema;
  };
  const Case cases[] = {
      {{}, "AUTOMOTIVE_DESIGN"},
      {{"--schema", "AP214"}, "AUTOMOTIVE_DESIGN"},
      {{"--schema", "AP242"}, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING"},
  };
  for (const Case &test : cases) {
    const std::string step = _Directory + "/edited.stp";
    std::vector<std::string> arguments{"apply", "-o", step, original, edits};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const Outcome run = RunMatvisu(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFile(step);
    EXPECT_NE(text.find(test.schema), std::string::npos) << test.schema;
    // 0x40/255, 0xbf/255, 0xd9/255.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("COLOUR_RGB\\('[^']*',0\\.25098[0-9]*,0\\.74901[0-9]*,"
                         "0\\.85098[0-9]*\\)")))
        << test.schema;
    // A material nothing shows is no colour of the file: 0x12/255 is 0.0705...
    EXPECT_EQ(text.find("0.0705"), std::string::npos);
  }
}

// One bracket as two CAD systems would write it: the same parts at the same
// places, the components named each its own way and in its own order.
void BuildBracket(XcafBuilder &builder, bool boltFirst,
                  const std::vector<std::string> &names, std::uint32_t secondNut) {
  const TDF_Label nut = builder.Part("nut");
  builder.Colour(nut, 0xc0c0c0);
  const TDF_Label bolt = builder.Part("bolt");
  const TDF_Label bracket = builder.Assembly("bracket");
  if (boltFirst)
    builder.Add(bracket, bolt, names[2]);
  builder.Add(bracket, nut, names[0]);
  builder.Colour(builder.Add(bracket, nut, names[1]), secondNut);
  if (!boltFirst)
    builder.Add(bracket, bolt, names[2]);
}

// The changes `diff --format json` (or `apply`) reports, "change path".
std::vector<std::string> ReportedChanges(const Outcome &run) {
  EXPECT_EQ(run.err, "");
  std::vector<std::string> found;
  const Json report = Json::parse(run.out);
  for (const Json &change : report["changes"])
    found.push_back(change["change"].get<std::string>() + " " +
                    change["path"].get<std::string>());
  return found;
}

// By name, two exports of one bracket have nothing in common; by reference,
// only the nut repainted differs, named as in OLD.
TEST_F(MatvisuStep, DiffMatchesCadSystemsExportsByReference) {
  const std::string older = _Directory + "/older.step";
  const std::string newer = _Directory + "/newer.step";
  {
    XcafBuilder builder;
    BuildBracket(builder, false, {"nut_1", "nut_2", "bolt_1"}, 0xffd700);
    ASSERT_TRUE(builder.Write(older));
  }
  {
    XcafBuilder builder;
    BuildBracket(builder, true, {"nut_3", "nut_4", "bolt_7"}, 0xff0000);
    ASSERT_TRUE(builder.Write(newer));
  }
  auto changes = [&](const std::vector<std::string> &options) {
    std::vector<std::string> arguments{"diff", "--format", "json", older, newer};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome run = RunMatvisu(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    return ReportedChanges(run);
  };
  EXPECT_EQ(changes({"--match", "reference"}), std::vector<std::string>{"changed nut_2"});
  EXPECT_EQ(changes({}),
            (std::vector<std::string>{"removed nut_1", "removed nut_2", "removed bolt_1",
                                      "added bolt_7", "added nut_3", "added nut_4"}));
  EXPECT_EQ(changes({"--match", "name"}), changes({}));
  const Outcome bad = RunMatvisu({"diff", "--match", "order", older, newer});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "matvisu diff: --match is name or reference, not \"order\"\n");
}

// A face whose colour goes is no object of the written file, but still a
// face of its part: it now shows the part's colour, a change (the same that
// apply reports), not a removal; and the other way round, not an addition.
TEST_F(MatvisuStep, AFaceThatNowShowsItsPartsColourIsAChange) {
  const std::string older = WriteHandCart();
  const std::string edits = Write("edits.txt", "uncore \"tyre face 3\"\n");
  const std::string newer = _Directory + "/written.step";
  const Outcome apply =
      RunMatvisu({"apply", "--quiet", "--format", "json", older, edits, "-o", newer});
  ASSERT_EQ(apply.status, 0) << apply.err;
  const std::vector<std::string> expected{"changed left wheel/tyre/face 3",
                                          "changed right wheel/tyre/face 3"};
  EXPECT_EQ(ReportedChanges(apply), expected);
  for (const char *match : {"name", "reference"}) {
    EXPECT_EQ(ReportedChanges(RunMatvisu(
                  {"diff", "--format", "json", "--match", match, older, newer})),
              expected)
        << match;
    EXPECT_EQ(ReportedChanges(RunMatvisu(
                  {"diff", "--format", "json", "--match", match, newer, older})),
              expected)
        << match;
  }
  const Outcome text = RunMatvisu({"diff", "--match", "reference", older, newer});
  EXPECT_EQ(text.out,
            "CHANGE   OCCURRENCE               OLD      NEW      WHY\n"
            "changed  left wheel/tyre/face 3   #202020  -\n"
            "changed  right wheel/tyre/face 3  #202020  #ff0000  \u2191 own core "
            "of right wheel\n");
}

// Two exports name the references of a part's faces each their own way:
// by reference, the faces are matched through their part, by their names.
TEST_F(MatvisuStep, DiffByReferenceMatchesFacesThroughTheirPart) {
  const std::string model = R"({"root": "board", "materials": {"red": "#ff0000",
    "blue": "#0000ff"}, "references": {"board": {"instances": {"U1": "chip"}},
    "chip": {"instances": {"face 1": "F1", "face 2": "F2"}},
    "F1": {"kind": "face", "core": "red"}, "F2": {"kind": "face", "core": "COLOUR"}}})";
  auto named = [&](const std::string &prefix, const std::string &colour) {
    std::string text = std::regex_replace(model, std::regex("F([12])"), prefix + "$1");
    return std::regex_replace(text, std::regex("COLOUR"), colour);
  };
  const std::string older = Write("older.json", named("f", "red"));
  const std::string newer = Write("newer.json", named("chip face ", "blue"));
  EXPECT_EQ(ReportedChanges(RunMatvisu(
                {"diff", "--format", "json", "--match", "reference", older, newer})),
            std::vector<std::string>{"changed U1/face 2"});
}

// "#rrggbb" of a colour as the file writes it: each value times 255,
// rounded, with no conversion on the way.
std::string HexOf(const StepText::Rgb &colour) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02lx%02lx%02lx", std::lround(colour.red * 255),
                std::lround(colour.green * 255), std::lround(colour.blue * 255));
  return hex;
}

// The rig's colours as `show` finds them. (The reader takes no colour of an
// assembly from a file; the document walk below covers one.)
TEST_F(MatvisuStep, ColoursAreTheValuesTheFileHolds) {
  const StepText::Rgb &plateColour = kPlateColour, &faceColour = kFaceColour,
                      &spareColour = kSpareColour, &pinInContext = kPinInContext;
  const Outcome run =
      RunMatvisu({"show", "--format", "json", Write("rig.step", RigText())});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json show = nlohmann::json::parse(run.out);
  std::map<std::string, std::string> shown;
  for (const auto &occurrence : show["occurrences"])
    shown[occurrence["path"]] =
        occurrence["shown"].is_null() ? "-" : occurrence["shown"]["colour"];
  EXPECT_EQ(shown, (std::map<std::string, std::string>{
                       {"/", "-"},
                       {"plate", HexOf(plateColour)},
                       {"plate/face 2", HexOf(faceColour)},
                       {"plate/other faces", HexOf(plateColour)},
                       {"spare plate", HexOf(spareColour)},
                       {"spare plate/face 2", HexOf(faceColour)},
                       {"spare plate/other faces", HexOf(spareColour)},
                       {"frame", "-"},
                       {"frame/pin", HexOf(pinInContext)},
                   }))
      << run.out;
  EXPECT_EQ(HexOf(plateColour), "#40bfd9");
  EXPECT_EQ(HexOf(faceColour), "#262525");
}

// The writer's output for a small assembly, written in `directory`.
std::string SmallAssemblyStep(const std::string &directory) {
  XcafBuilder builder;
  builder.Add(builder.Assembly("loop"), builder.Part("leaf"), "leaf");
  EXPECT_TRUE(builder.Write(directory + "/good.step"));
  return ReadFile(directory + "/good.step");
}

// `good` with a representation placed in itself: Open CASCADE's reader
// recurses until it crashes.
std::string CrashingStep(const std::string &good) {
  return Edited(good, R"((REPRESENTATION_RELATIONSHIP\('',''),#\d+,(#\d+)\))",
                "$1,$2,$2)");
}

// Every kind of bad file gets one line naming it, status 2 and nothing on
// stdout, from every verb that reads a model. The files are the writer's
// output for a small assembly, cut or edited.
TEST_F(MatvisuStep, BadFilesAreRefusedWithOneLine) {
  const std::string good = SmallAssemblyStep(_Directory);
  const std::string header = good.substr(0, good.find("DATA;"));
  struct Case {
    const char *name;
    std::string text;
    std::string error;
    bool whole; // else the line starts with `error`
  };
  const Case cases[] = {
      {"empty.step", "", "empty file", true},
      {"text.stp", "solid cube\nendsolid cube\n",
       "not a STEP file: it does not start with ISO-10303-21;", true},
      {"binary.step",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           header,
       "binary data, not a STEP file", true},
      {"truncated.step", good.substr(0, good.size() / 2),
       "truncated: it does not end with END-ISO-10303-21;", true},
      {"syntax.step", Edited(good, R"(CARTESIAN_POINT\('',\()", "CARTESIAN_POINT('',(("),
       "malformed STEP: Line ", false},
      {"self.step",
       Edited(good, R"((NEXT_ASSEMBLY_USAGE_OCCURRENCE\([^#]*(#\d+),)#\d+)", "$1$2"),
       "the assembly contains itself: loop > loop", true},
      {"no-shape.step",
       header +
           "DATA;\n#1 = CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n",
       "no shape in the file", true},
      {"crash.step", CrashingStep(good), "the STEP reader crashed (", false},
  };
  for (const Case &c : cases) {
    const std::string fileName = Write(c.name, c.text);
    for (const auto &arguments : {std::vector<std::string>{"show", fileName},
                                  std::vector<std::string>{"bare", fileName},
                                  std::vector<std::string>{"stack", fileName, "/"},
                                  std::vector<std::string>{"convert", fileName}}) {
      const Outcome run = RunMatvisu(arguments);
      EXPECT_EQ(run.status, 2) << c.name;
      EXPECT_EQ(run.out, "") << c.name;
      const std::string start = fileName + ": " + c.error;
      EXPECT_EQ(c.whole ? run.err : run.err.substr(0, start.size()),
                c.whole ? start + "\n" : start)
          << arguments[0];
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  const std::string missing = _Directory + "/missing.step";
  EXPECT_EQ(RunMatvisu({"show", missing}).err,
            missing + ": cannot read: No such file or directory\n");
}

// A STEP stream on standard input ("-") is read as its file is, through a
// copy that is gone afterwards; what goes wrong is said of "stdin".
TEST_F(MatvisuStep, StepStreamOnStandardInputIsReadAsItsFile) {
  const std::string fileName = WriteHandCart();
  const std::string text = ReadFile(fileName);
  const std::string copies = _Directory + "/copies";
  ASSERT_TRUE(std::filesystem::create_directory(copies));
  struct Case {
    std::vector<std::string> arguments; // "-" where the model goes
    std::string input;
    std::string error; // "": the answer for the file
  };
  const Case cases[] = {
      {{"show", "--format", "json", "-"}, "\n  " + text, ""},
      {{"stack", "-", "left wheel/hub"}, text, ""},
      {{"convert", "-"}, text, ""},
      {{"show", "-"},
       text.substr(0, text.size() / 2),
       "stdin: truncated: it does not end with END-ISO-10303-21;\n"},
      {{"show", "--max-size", "100", "-"},
       text,
       "stdin: the file is larger than 100 bytes, the limit (see --max-size)\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> fromFile = c.arguments;
    std::replace(fromFile.begin(), fromFile.end(), std::string("-"), fileName);
    const Outcome run = RunMatvisuWithInput(c.arguments, c.input, {"TMPDIR=" + copies});
    EXPECT_EQ(run.err, c.error) << c.arguments[0];
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 2) << c.arguments[0];
    EXPECT_EQ(run.out, c.error.empty() ? RunMatvisu(fromFile).out : "") << c.arguments[0];
    EXPECT_TRUE(std::filesystem::is_empty(copies)) << c.arguments[0];
  }
}

// A file is STEP by its name or by its first bytes, told the same way by
// the command, by its copy of standard input and by the reader: blanks may
// come before the header, 65536 at most. Whatever else is read as JSON.
TEST_F(MatvisuStep, AStepFileIsKnownByItsStartWhereverItComesFrom) {
  const std::string text = ReadFile(WriteHandCart());
  const std::string expected =
      RunMatvisu({"show", "--format", "json", WriteHandCart()}).out;
  ASSERT_NE(expected, "");
  struct Case {
    std::string start;
    bool step;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n", true},
      {std::string(65536, '\n'), true},
      {std::string(65537, ' '), false},
      {"\v", false},
      {"ISO-10303-21 ;", false},
  };
  for (const Case &c : cases) {
    const std::string fileName = Write("model", c.start + text);
    for (const Outcome &run :
         {RunMatvisu({"show", "--format", "json", fileName}),
          RunMatvisuWithInput({"show", "--format", "json", "-"}, c.start + text)}) {
      EXPECT_EQ(run.status, c.step ? 0 : 2) << c.start.size() << ": " << run.err;
      EXPECT_EQ(run.out, c.step ? expected : "") << c.start.size();
      EXPECT_EQ(run.err.find(": malformed JSON at line ") != std::string::npos, !c.step)
          << run.err;
    }
  }
}

// The reader's child dies of its crash whatever crash handlers the caller
// set, as a fuzzer sets them, on a stack of their own: inherited, they would
// end the child their own way, or report the crash as the caller's.
TEST_F(MatvisuStep, AReaderCrashEndsTheChildWhateverHandlersTheCallerSet) {
  const std::string fileName =
      Write("crash.step", CrashingStep(SmallAssemblyStep(_Directory)));
  std::vector<char> stack(1 << 16);
  stack_t alternate{}, previousStack{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  ASSERT_EQ(sigaltstack(&alternate, &previousStack), 0);
  struct sigaction handler {};
  handler.sa_handler = [](int) { _exit(77); };
  handler.sa_flags = SA_ONSTACK;
  const int signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
  struct sigaction previous[std::size(signals)];
  for (std::size_t index = 0; index < std::size(signals); ++index)
    sigaction(signals[index], &handler, &previous[index]);
  std::string error;
  const bool loaded = matvisu::LoadStepModelFile(fileName, error) != nullptr;
  for (std::size_t index = 0; index < std::size(signals); ++index)
    sigaction(signals[index], &previous[index], nullptr);
  sigaltstack(&previousStack, nullptr);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(error.rfind(fileName + ": the STEP reader crashed (signal ", 0), 0u) << error;
}

// No colour at all is no error: everything is bare. Two free shapes get a
// root named after the file.
TEST_F(MatvisuStep, FileWithoutColoursIsAllBare) {
  XcafBuilder builder;
  BuildFrame(builder);
  const std::string fileName = _Directory + "/plain.stp";
  ASSERT_TRUE(builder.Write(fileName));
  const Outcome run = RunMatvisu({"bare", "--format", "json", fileName});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\n  \"no_material\": [\n    \"/\",\n    \"frame\",\n"
                     "    \"frame/rod\",\n    \"frame/rod (2)\",\n    \"plate\"\n  ],\n"
                     "  \"assemblies_with_nothing_else\": [\"/\",\"frame\"],\n"
                     "  \"IsFullyMaterialized\": false\n}\n");
  const Outcome show = RunMatvisu({"show", "--no-color", fileName});
  EXPECT_EQ(RunMatvisu({"stack", fileName, "frame/rod (2)"}).status, 0);
}

// A board as electronic CAD systems export it: every part's body is a
// product SOLID. Each is named by the product that uses it, the same
// whatever else the file holds; two bodies of one product are told apart
// in file order; the numbered names of the earlier rule stay aliases where
// they name one reference alone.
void BuildBoard(XcafBuilder &builder, bool withInductor) {
  const TDF_Label board = builder.Assembly("board");
  auto footprint = [&](const std::string &name, int bodies) {
    const TDF_Label product = builder.Assembly(name);
    for (int body = 0; body < bodies; ++body)
      builder.Add(product, builder.Part("SOLID"), "");
    return product;
  };
  if (withInductor)
    builder.Add(board, footprint("L_0603", 1), "L1");
  const TDF_Label resistor = footprint("R_1206_3216Metric", 1);
  builder.Add(board, resistor, "R1");
  builder.Add(board, footprint("C_0805", 1), "C1");
  builder.Add(board, resistor, "R2");
  builder.Add(board, footprint("D_SOD", 2), "D1");
}

TEST_F(MatvisuStep, ReferencesNamedAlikeAreNamedByTheirUsers) {
  std::map<std::string, std::vector<std::string>> aliases[2]; // of each name
  for (const bool withInductor : {false, true}) {
    XcafBuilder builder;
    BuildBoard(builder, withInductor);
    matvisu::XcafModel walk;
    std::string error;
    ASSERT_TRUE(walk.Build(builder.Document(), "unused", error)) << error;
    for (const matvisu::Reference &reference : walk.GetModel().references)
      if (reference.name.find("SOLID") != std::string::npos)
        aliases[withInductor][reference.name] = reference.aliases;
  }
  using Aliases = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(aliases[0], (Aliases{{"R_1206_3216Metric/SOLID", {}},
                                 {"C_0805/SOLID", {"SOLID (2)"}},
                                 {"D_SOD/SOLID", {"SOLID (3)"}},
                                 {"D_SOD/SOLID (2)", {"SOLID (4)"}}}));
  EXPECT_EQ(aliases[1], (Aliases{{"L_0603/SOLID", {}},
                                 {"R_1206_3216Metric/SOLID", {"SOLID (2)"}},
                                 {"C_0805/SOLID", {"SOLID (3)"}},
                                 {"D_SOD/SOLID", {"SOLID (4)"}},
                                 {"D_SOD/SOLID (2)", {"SOLID (5)"}}}));

  // Edits name a body by its user's name, or by an alias, on the STEP file
  // and on its conversion alike; the name the bodies share names none.
  XcafBuilder builder;
  BuildBoard(builder, false);
  const std::string step = _Directory + "/board.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string json = _Directory + "/board.json";
  ASSERT_EQ(RunMatvisu({"convert", step, "-o", json}).status, 0);
  const std::string byUser = Write("by-user.txt", "core C_0805/SOLID \"#ff0000\"\n");
  const std::string byAlias = Write("by-alias.txt", "core \"SOLID (2)\" \"#ff0000\"\n");
  for (const std::string &model : {step, json}) {
    const Outcome edited = RunMatvisu({"apply", "--format", "json", model, byUser});
    EXPECT_EQ(ReportedChanges(edited), std::vector<std::string>{"changed C1/SOLID"});
    EXPECT_EQ(
        Json::parse(
            RunMatvisu({"apply", "--format", "json", model, byAlias}).out)["changes"],
        Json::parse(edited.out)["changes"]);
  }
  const Outcome shared =
      RunMatvisu({"apply", step, Write("shared.txt", "core SOLID \"#ff0000\"\n")});
  EXPECT_EQ(shared.status, 2);
  EXPECT_NE(shared.err.find("1: no reference \"SOLID\" in the model; named by where "
                            "they are used: \"R_1206_3216Metric/SOLID\", "
                            "\"C_0805/SOLID\", \"D_SOD/SOLID\", ... (4 in all)"),
            std::string::npos)
      << shared.err;
}

// Open CASCADE's writer leaves assembly colours out, so the walk is given
// the document itself: an assembly's colour is a core on it, a component
// and part without names get one, and every occurrence and coloured face
// leads back to its labels.
TEST_F(MatvisuStep, DocumentWalkMapsAssemblyColoursAndLabels) {
  XcafBuilder builder;
  const TDF_Label rod = builder.Part("rod");
  const TDF_Label face = builder.Face(rod, 2);
  builder.Colour(face, 0x0000ff);
  const TDF_Label frame = builder.Assembly("frame");
  builder.Colour(frame, 0x112233);
  builder.Add(frame, rod, "rod");
  const TDF_Label secondRod = builder.Add(frame, rod, "rod");
  builder.Add(frame, builder.Part(""), "");
  const TDF_Label cart = builder.Assembly("cart");
  const TDF_Label frameInCart = builder.Add(cart, frame, "frame");

  matvisu::XcafModel walk;
  std::string error;
  ASSERT_TRUE(walk.Build(builder.Document(), "unused", error)) << error;
  matvisu::InstancePath path;
  ASSERT_TRUE(walk.FindPath({cart, frameInCart, secondRod, face}, path));
  EXPECT_EQ(path, (matvisu::InstancePath{0, 1, 0}));
  const matvisu::Model &model = walk.GetModel();
  EXPECT_EQ(model.PathText(path), "frame/rod (2)/face 2");
  const std::size_t rodReference = model.ReferenceAt({0, 1});
  EXPECT_TRUE(walk.InstanceOrigin(rodReference, 0)
                  .subShape.IsSame(XCAFDoc_ShapeTool::GetShape(face)));
  EXPECT_TRUE(walk.ReferenceLabel(rodReference).IsEqual(rod));
  EXPECT_FALSE(walk.FindPath({cart, secondRod}, path));

  // The faces of the rod that face 2 leaves are the rest, of no label.
  const matvisu::XcafModel::Origin &rest = walk.InstanceOrigin(rodReference, 1);
  EXPECT_TRUE(rest.label.IsNull());
  EXPECT_TRUE(rest.subShape.IsNull());

  const std::string json = Write("walked.json", matvisu::ModelJson(model));
  const Outcome run = RunMatvisu({"show", "--no-color", "--faces", json});
  EXPECT_EQ(run.out.substr(0, run.out.find("\n\n") + 1),
            "OCCURRENCE            REFERENCE        MATERIAL  WHY\n"
            "cart                                   -\n"
            "└─ frame                               #112233   ● core\n"
            "   ├─ rod                              #112233   ↑ core of frame\n"
            "   │  ├─ face 2       rod face 2       #0000ff   ● core\n"
            "   │  └─ other faces  rod other faces  #112233   ↑ core of frame\n"
            "   ├─ rod (2)         rod              #112233   ↑ core of frame\n"
            "   │  ├─ face 2       rod face 2       #0000ff   ● core\n"
            "   │  └─ other faces  rod other faces  #112233   ↑ core of frame\n"
            "   └─ shape 3         frame shape 3    #112233   ↑ core of frame\n");
  const Outcome folded = RunMatvisu({"show", "--no-color", json, "frame"});
  EXPECT_EQ(
      folded.out.substr(0, folded.out.find("\n\n") + 1),
      "OCCURRENCE  REFERENCE      MATERIAL    WHY\n"
      "frame                      #112233     ● core\n"
      "├─ rod                     #112233 +1  ↑ core of frame; #112233 on the rest, "
      "#0000ff on 1 face\n"
      "├─ rod (2)  rod            #112233 +1  ↑ core of frame; #112233 on the rest, "
      "#0000ff on 1 face\n"
      "└─ shape 3  frame shape 3  #112233     ↑ core of frame\n");
}

// A part whose faces carry colours, as the walk makes it: one object per
// coloured sub-shape, of its kind, and one more for the faces that no
// coloured face, shell or solid holds. Only then is the part not fully
// materialised, and only that rest is bare.
TEST_F(MatvisuStep, ColouredPiecesOfAPartAndItsRest) {
  struct Case {
    const char *name;
    std::vector<std::pair<TopAbs_ShapeEnum, int>> blue; // sub-shapes coloured blue
    const char *material;                               // of show's line, as a regex
    const char *summary;
    std::vector<std::string> bare;
  };
  const Case cases[] = {
      {"every face",
       {{TopAbs_FACE, 1},
        {TopAbs_FACE, 2},
        {TopAbs_FACE, 3},
        {TopAbs_FACE, 4},
        {TopAbs_FACE, 5},
        {TopAbs_FACE, 6}},
       "#0000ff",
       "#0000ff on 6 faces",
       {"/"}},
      {"three faces",
       {{TopAbs_FACE, 1}, {TopAbs_FACE, 4}, {TopAbs_FACE, 6}},
       "#0000ff \\+1",
       "#0000ff on 3 faces, - on the rest",
       {"/", "chip/other faces"}},
      {"the shell and a face",
       {{TopAbs_SHELL, 1}, {TopAbs_FACE, 2}},
       "#0000ff",
       "#0000ff on 1 shell and 1 face",
       {"/"}},
      {"an edge",
       {{TopAbs_EDGE, 3}},
       "#0000ff \\+1",
       "- on the rest, #0000ff on 1 edge",
       {"/", "chip/other faces"}},
  };
  for (const Case &c : cases) {
    XcafBuilder builder;
    const TDF_Label chip = builder.Part("chip");
    for (const auto &[type, index] : c.blue)
      builder.Colour(builder.SubShape(chip, type, index), 0x0000ff);
    builder.Add(builder.Assembly("board"), chip, "chip");
    matvisu::XcafModel walk;
    std::string error;
    ASSERT_TRUE(walk.Build(builder.Document(), "unused", error)) << error;
    const std::string json = Write("chip.json", matvisu::ModelJson(walk.GetModel()));

    const Outcome show = RunMatvisu({"show", "--no-color", json});
    EXPECT_TRUE(
        std::regex_search(show.out, std::regex("\n└─ chip +" + std::string(c.material) +
                                               " +" + std::string(c.summary) + "\n")))
        << c.name << "\n"
        << show.out;
    const Outcome bare = RunMatvisu({"bare", "--format", "json", json});
    const nlohmann::json answer = nlohmann::json::parse(bare.out);
    EXPECT_EQ(answer["no_material"], c.bare) << c.name;
    EXPECT_EQ(answer["IsFullyMaterialized"], c.bare.size() == 1) << c.name;
    const Outcome kind = RunMatvisu({"show", "--format", "json", json, "chip"});
    EXPECT_EQ(nlohmann::json::parse(kind.out)["occurrences"][0]["kind"], "part")
        << c.name;
  }
}

// Reading a STEP file shows its steps, with their counts, on a terminal:
// what Open CASCADE parses, the uses placed, the transfer, the walk of the
// document and the model read back; the line is erased at the end, and
// nothing shows elsewhere or with --quiet.
TEST_F(MatvisuStep, ProgressShowsTheStepsOfTheReader) {
  const std::string fileName = WriteHandCart();
  const std::vector<std::string> atOnce{"MATVISU_PROGRESS_DELAY_MS=0"};
  const std::string shown = RunOnTerminal({"show", fileName}, atOnce, true);
  for (const char *step :
       {"parsing [^\r]*hand cart.step: [0-9.]+k? bytes",
        "placing the uses of products: [0-9.]+k? uses",
        "transferring: [0-9.]+k? entities", "walking the document: [0-9.]+k? occurrences",
        "reading the model: [0-9.]+k? bytes"})
    EXPECT_TRUE(std::regex_search(shown, std::regex(std::string("\r") + step)))
        << step << "\n"
        << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
  EXPECT_EQ(RunOnTerminal({"show", "--quiet", fileName}, atOnce, true), "");
  EXPECT_EQ(RunMatvisu({"show", fileName}, atOnce).err, "");
}

// The child's progress is read as it comes: steps sent together, or a line
// cut between two reads, are each seen in the order sent, whatever the
// machine's load made of the pipe's reads.
TEST(StepProgressReader, SeesEveryLineTheChildSent) {
  matvisu::StepProgressReader reader;
  std::vector<std::string> seen;
  const auto record = [&] {
    const matvisu::StepProgressReader::Step &step = reader.Current();
    seen.push_back(step.what + ": " + std::to_string(step.count) + " " + step.units);
  };
  for (const std::string bytes :
       {"b\tparsing a.step\tbytes\nc\t12\nb\tplacing\tuses\nb\ttrans",
        "ferring\tentities\nc\t7\n"})
    reader.Read(bytes.data(), bytes.size(), record);
  EXPECT_EQ(seen, (std::vector<std::string>{"parsing a.step: 0 bytes",
                                            "parsing a.step: 12 bytes", "placing: 0 uses",
                                            "transferring: 0 entities",
                                            "transferring: 7 entities"}));
  EXPECT_EQ(reader.Steps(), 3u);
}

// Brothers of one name are numbered in file order, each taking the first
// number not taken, also by a brother named so in the file.
TEST_F(MatvisuStep, BrothersOfOneNameTakeTheFirstFreeNumber) {
  XcafBuilder builder;
  const TDF_Label pin = builder.Part("pin");
  const TDF_Label box = builder.Assembly("box");
  for (const char *name : {"pin", "pin (3)", "pin", "pin", "pin", "pin (3)"})
    builder.Add(box, pin, name);
  matvisu::XcafModel walk;
  std::string error;
  ASSERT_TRUE(walk.Build(builder.Document(), "unused", error)) << error;
  std::vector<std::string> names;
  for (const matvisu::Instance &instance : walk.GetModel().references[0].instances)
    names.push_back(instance.name);
  EXPECT_EQ(names, (std::vector<std::string>{"pin", "pin (3)", "pin (2)", "pin (4)",
                                             "pin (5)", "pin (3) (2)"}));
}

// A file's line ends are no part of its strings: a name broken over two
// lines reads as one, whichever line ends the file has.
TEST_F(MatvisuStep, LineEndsInsideANameAreDropped) {
  for (const char *end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(Json(end).dump());
    StepText text;
    StepText::Product board = text.Assembly(std::string("board_") + end + "top");
    text.Add(board, text.Part(std::string("R_1206_") + end + "Bourns_8100"),
             std::string("R1_") + end + end + "a");
    std::string file = text.Text();
    // The rest of the file in the same line ends.
    if (std::string(end) != "\n")
      file = std::regex_replace(file, std::regex(";\n"), std::string(";") + end);
    const Outcome run =
        RunMatvisu({"show", "--format", "json", Write("names.step", file)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json shown = Json::parse(run.out);
    std::vector<std::string> named;
    for (const Json &occurrence : shown["occurrences"])
      named.push_back(occurrence["path"].get<std::string>() + " " +
                      occurrence["reference"].get<std::string>());
    EXPECT_EQ(named,
              (std::vector<std::string>{"/ board_top", "R1_a R_1206_Bourns_8100"}));
  }
}

// Each node's place, as Open CASCADE's explorer of the document read with
// the binder (or with the plain reader) gives it; empty when it cannot be
// read.
std::map<std::string, gp_Trsf> PlacesOfNodes(const std::string &fileName, bool plain,
                                             matvisu::StepUses &uses) {
  if (plain)
    setenv("MATVISU_STEP_READER", "plain", 1);
  Handle(TDocStd_Document) document;
  std::string error;
  const bool read = matvisu::ReadStepDocument(fileName, document, error, &uses);
  unsetenv("MATVISU_STEP_READER");
  std::map<std::string, gp_Trsf> places;
  if (!read)
    return places;
  for (XCAFPrs_DocumentExplorer node(document, XCAFPrs_DocumentExplorerFlags_NoStyle);
       node.More(); node.Next())
    places[node.Current().Id.ToCString()] = node.Current().Location.Transformation();
  XCAFApp_Application::GetApplication()->Close(document);
  return places;
}

void ExpectSamePlaces(const std::map<std::string, gp_Trsf> &binder,
                      const std::map<std::string, gp_Trsf> &plain, const char *name) {
  ASSERT_EQ(binder.size(), plain.size()) << name;
  for (const auto &[id, place] : plain) {
    ASSERT_TRUE(binder.count(id)) << name << " " << id;
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 4; ++column)
        EXPECT_EQ(binder.at(id).Value(row, column), place.Value(row, column))
            << name << " " << id << " (" << row << ", " << column << ")";
  }
}

// Every STEP file the tests write (through Open CASCADE's writer, or as
// text), and edits of them that Open CASCADE's writer never makes (relationships the
// wrong way round, axis placements swapped, axes that are not at right angles or are
// parallel): each use is placed before the reader runs, and the answers are the reader's
// own. The model (structure, names, colours, hidden instances, coverings) as `convert`
// writes it, byte for byte; each node's place as Open CASCADE's explorer finds it, to the
// last bit.
TEST_F(MatvisuStep, UsesPlacedBeforeTheReaderGiveTheReadersAnswers) {
  std::string turned;
  {
    XcafBuilder builder;
    BuildTurnedPegs(builder);
    ASSERT_TRUE(builder.Write(_Directory + "/turned.step"));
    turned = ReadFile(_Directory + "/turned.step");
  }
  const auto everywhere = std::regex_constants::format_default;
  struct Case {
    const char *name;
    std::function<void(XcafBuilder &)> build; // or `text`
    std::string text;
  };
  const Case cases[] = {
      {"hand cart", BuildHandCart, ""},
      {"covered", BuildCoveredAssembly, ""},
      {"frame", BuildFrame, ""},
      {"trolley", BuildTrolley, ""},
      {"rack", BuildRack, ""},
      {"turned", nullptr, turned},
      {"rig", nullptr, RigText()},
      {"reversed", nullptr,
       Edited(turned, R"((REPRESENTATION_RELATIONSHIP\('',''),(#\d+),(#\d+)\))",
              "$1,$3,$2)", everywhere)},
      {"swapped axes", nullptr,
       Edited(turned, R"((ITEM_DEFINED_TRANSFORMATION\('',''),(#\d+),(#\d+)\))",
              "$1,$3,$2)", everywhere)},
      {"slanted axes", nullptr,
       Edited(turned, R"(DIRECTION\('',\(1\.,0\.,-0\.\)\))", "DIRECTION('',(0.6,0.,0.8))",
              everywhere)},
      {"parallel axes", nullptr,
       Edited(turned, R"(DIRECTION\('',\(1\.,0\.,-0\.\)\))", "DIRECTION('',(0.,0.,1.))",
              everywhere)},
  };
  for (const Case &c : cases) {
    const std::string fileName = _Directory + "/" + c.name + ".step";
    if (c.build) {
      XcafBuilder builder;
      c.build(builder);
      ASSERT_TRUE(builder.Write(fileName)) << c.name;
    } else {
      Write(c.name + std::string(".step"), c.text);
    }
    const Outcome plain =
        RunMatvisu({"convert", fileName}, {"MATVISU_STEP_READER=plain"});
    const Outcome bound = RunMatvisu({"convert", fileName});
    EXPECT_EQ(bound.status, plain.status) << c.name;
    EXPECT_EQ(bound.err, plain.err) << c.name;
    EXPECT_EQ(bound.out, plain.out) << c.name;
    if (plain.status != 0)
      continue;
    matvisu::StepUses uses, plainUses;
    const auto places = PlacesOfNodes(fileName, false, uses);
    ExpectSamePlaces(places, PlacesOfNodes(fileName, true, plainUses), c.name);
    const std::string text = ReadFile(fileName);
    std::size_t written = 0;
    for (std::size_t at = text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE(");
         at != std::string::npos;
         at = text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE(", at + 1))
      ++written;
    EXPECT_EQ(uses.bound, written) << c.name;
    EXPECT_EQ(uses.unbound, 0u) << c.name;
    EXPECT_EQ(plainUses.bound + plainUses.unbound, 0u) << c.name;
  }
}

// The places read are those of the file: the second table is turned a
// quarter about z and moved 20 along x, its peg "about z" moved 4 along x.
TEST_F(MatvisuStep, UsesArePlacedAsTheFileSays) {
  XcafBuilder builder;
  BuildTurnedPegs(builder);
  const std::string fileName = _Directory + "/turned.step";
  ASSERT_TRUE(builder.Write(fileName));
  matvisu::StepUses uses;
  const auto places = PlacesOfNodes(fileName, false, uses);
  std::vector<gp_XYZ> origins;
  for (const auto &[id, place] : places)
    origins.push_back(place.TranslationPart());
  EXPECT_NE(std::find_if(origins.begin(), origins.end(),
                         [](const gp_XYZ &origin) {
                           return origin.IsEqual(gp_XYZ(20, 4, 0), 1e-9);
                         }),
            origins.end());
  EXPECT_EQ(uses.bound, 7u);
}

} // namespace

// A reader that is still reading when its time is up is killed, and the file
// gets one line saying so; the same file loads in the time it needs.
TEST_F(MatvisuStep, ReaderOutOfTimeIsStoppedWithOneLine) {
  const std::string fileName = WriteHandCart();
  std::string error;
  matvisu::StepReadOptions atOnce;
  atOnce.timeout = std::chrono::milliseconds(0);
  EXPECT_EQ(matvisu::LoadStepModelFile(fileName, error, atOnce), nullptr);
  EXPECT_EQ(error, fileName + ": the STEP reader took longer than 0 s and was stopped "
                              "(--step-timeout SECONDS sets the limit, 0 none)");
  error.clear();
  EXPECT_NE(matvisu::LoadStepModelFile(fileName, error), nullptr) << error;
}

// --step-timeout sets the limit of every verb that reads a model (0: none);
// anything but a number of seconds is refused before reading.
TEST_F(MatvisuStep, StepTimeoutOptionSetsTheLimit) {
  const std::string fileName = WriteHandCart();
  const std::string stopped = fileName +
                              ": the STEP reader took longer than 1 ms and was stopped "
                              "(--step-timeout SECONDS sets the limit, 0 none)\n";
  for (const std::string verb : {"show", "bare", "convert"}) {
    const Outcome tooShort = RunMatvisu({verb, "--step-timeout", "0.001", fileName});
    EXPECT_EQ(tooShort.status, 2) << verb;
    EXPECT_EQ(tooShort.err, stopped) << verb;
    EXPECT_EQ(RunMatvisu({verb, "--step-timeout=0", fileName}).status, 0) << verb;
    EXPECT_EQ(RunMatvisu({verb, "--step-timeout", "30", fileName}).status, 0) << verb;
  }
  for (const char *bad : {"", "-1", "soon", "1s", "nan"}) {
    const Outcome run = RunMatvisu({"show", "--step-timeout", bad, fileName});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.err,
              "matvisu: --step-timeout needs a number of seconds (0 for no limit), "
              "not \"" +
                  std::string(bad) + "\"\n");
  }
  EXPECT_EQ(matvisu::DefaultStepTimeout(0), std::chrono::seconds(60));
  EXPECT_EQ(matvisu::DefaultStepTimeout(35 * 1000 * 1000), std::chrono::seconds(410));
}
