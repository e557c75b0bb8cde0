// matvisu on STEP files that the tests write through Open CASCADE: what the
// reader makes of each kind of colour, the same answers through the JSON
// model, and refused files.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <TDF_Label.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "StepFiles.h"
#include "client/ModelWriter.h"
#include "step/StepReader.h"
#include "step/XcafModel.h"

namespace {

using namespace matvisutest;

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
  const TDF_Label pin = builder.Part("pin");
  builder.Colour(pin, 0x0000ff);
  const TDF_Label group = builder.Assembly("group");
  builder.Add(group, pin, "pin");
  builder.Add(group, builder.Part("plain"), "plain");
  const TDF_Label middle = builder.Assembly("middle");
  const TDF_Label groupInMiddle = builder.Add(middle, group, "group");
  const TDF_Label top = builder.Assembly("top");
  const TDF_Label firstMiddle = builder.Add(top, middle, "middle");
  builder.Add(top, middle, "middle");
  builder.ColourInContext({firstMiddle, groupInMiddle}, 0xff0000);
  const std::string fileName = _Directory + "/covered.step";
  ASSERT_TRUE(builder.Write(fileName));
  const Outcome run = RunMatvisu({"show", "--no-color", fileName});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out.substr(0, run.out.find("\n\n") + 1),
      "OCCURRENCE      REFERENCE  MATERIAL  WHY\n"
      "top             top        -\n"
      "├─ middle       middle     -\n"
      "│  └─ group     group      #ff0000   ◆ covering\n"
      "│     ├─ pin    pin        #ff0000   ↑ covering of middle/group, over ● #0000ff\n"
      "│     └─ plain  plain      #ff0000   ↑ covering of middle/group\n"
      "└─ middle (2)   middle     -\n"
      "   └─ group     group      -\n"
      "      ├─ pin    pin        #0000ff   ● core\n"
      "      └─ plain  plain      -\n");
}

// `text` with the first match of `pattern` replaced by `replacement`
// ($1, ... for its groups); the test fails when nothing matches.
std::string Edited(const std::string &text, const std::string &pattern,
                   const std::string &replacement) {
  const std::regex expression(pattern);
  EXPECT_TRUE(std::regex_search(text, expression)) << pattern;
  return std::regex_replace(text, expression, replacement,
                            std::regex_constants::format_first_only);
}

// Every kind of bad file gets one line naming it, status 2 and nothing on
// stdout, from every verb that reads a model. The files are the writer's
// output for a small assembly, cut or edited.
TEST_F(MatvisuStep, BadFilesAreRefusedWithOneLine) {
  std::string good;
  {
    XcafBuilder builder;
    builder.Add(builder.Assembly("loop"), builder.Part("leaf"), "leaf");
    ASSERT_TRUE(builder.Write(_Directory + "/good.step"));
    good = ReadFile(_Directory + "/good.step");
  }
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
      // Placed in itself: Open CASCADE's reader recurses until it crashes.
      {"crash.step",
       Edited(good, R"((REPRESENTATION_RELATIONSHIP\('',''),#\d+,(#\d+)\))", "$1,$2,$2)"),
       "the STEP reader crashed (", false},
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

// No colour at all is no error: everything is bare. Two free shapes get a
// root named after the file.
TEST_F(MatvisuStep, FileWithoutColoursIsAllBare) {
  XcafBuilder builder;
  const TDF_Label frame = builder.Assembly("frame");
  const TDF_Label rod = builder.Part("rod");
  builder.Add(frame, rod, "rod");
  builder.Add(frame, rod, "rod");
  builder.Part("plate");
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
            "cart                  cart             -\n"
            "└─ frame              frame            #112233   ● core\n"
            "   ├─ rod             rod              #112233   ↑ core of frame\n"
            "   │  ├─ face 2       rod face 2       #0000ff   ● core\n"
            "   │  └─ other faces  rod other faces  #112233   ↑ core of frame\n"
            "   ├─ rod (2)         rod              #112233   ↑ core of frame\n"
            "   │  ├─ face 2       rod face 2       #0000ff   ● core\n"
            "   │  └─ other faces  rod other faces  #112233   ↑ core of frame\n"
            "   └─ shape 3         frame shape 3    #112233   ↑ core of frame\n");
  const Outcome folded = RunMatvisu({"show", "--no-color", json, "frame"});
  EXPECT_EQ(folded.out.substr(0, folded.out.find("\n\n") + 1),
            "OCCURRENCE     REFERENCE      MATERIAL  WHY\n"
            "frame          frame          #112233   ● core\n"
            "├─ rod         rod            #112233   ↑ core of frame; #0000ff on 1 face, "
            "#112233 on the rest\n"
            "├─ rod (2)     rod            #112233   ↑ core of frame; #0000ff on 1 face, "
            "#112233 on the rest\n"
            "└─ shape 3     frame shape 3  #112233   ↑ core of frame\n");
}

// A part whose faces carry colours, as the walk makes it: one object per
// coloured sub-shape, of its kind, and one more for the faces that no
// coloured face, shell or solid holds. Only then is the part not fully
// materialised, and only that rest is bare.
TEST_F(MatvisuStep, ColouredPiecesOfAPartAndItsRest) {
  struct Case {
    const char *name;
    std::vector<std::pair<TopAbs_ShapeEnum, int>> blue; // sub-shapes coloured blue
    const char *summary;                                // of show's line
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
       "#0000ff on 6 faces",
       {"/"}},
      {"three faces",
       {{TopAbs_FACE, 1}, {TopAbs_FACE, 4}, {TopAbs_FACE, 6}},
       "#0000ff on 3 faces, - on the rest",
       {"/", "chip/other faces"}},
      {"the shell and a face",
       {{TopAbs_SHELL, 1}, {TopAbs_FACE, 2}},
       "#0000ff on 1 shell and 1 face",
       {"/"}},
      {"an edge",
       {{TopAbs_EDGE, 3}},
       "#0000ff on 1 edge, - on the rest",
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
    EXPECT_TRUE(std::regex_search(
        show.out, std::regex("\n└─ chip +chip +- +" + std::string(c.summary) + "\n")))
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

} // namespace

// A reader that is still reading when its time is up is killed, and the file
// gets one line saying so; the same file loads in the time it needs.
TEST_F(MatvisuStep, ReaderOutOfTimeIsStoppedWithOneLine) {
  const std::string fileName = WriteHandCart();
  std::string error;
  EXPECT_EQ(matvisu::LoadStepModelFile(fileName, error, std::chrono::milliseconds(0)),
            nullptr);
  EXPECT_EQ(error, fileName + ": the STEP reader took longer than 0 s and was stopped");
  error.clear();
  EXPECT_NE(matvisu::LoadStepModelFile(fileName, error), nullptr) << error;
}
