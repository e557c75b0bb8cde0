// `matvisu export -o FILE.3mf`, read back with lib3mf and, where it is
// installed, by PrusaSlicer's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Bnd_Box.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "MatvisuRun.h"
#include "ThreeMfContent.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"

namespace {

using namespace matvisutest;

// Parts whose meshes have nodes that meet in one point: a sphere's poles,
// a cone's apex.
void BuildPoles(XcafBuilder &builder) {
  const TDF_Label ball = builder.Part("ball", BRepPrimAPI_MakeSphere(10).Shape());
  builder.Colour(ball, 0xc04000);
  const TDF_Label cone = builder.Part("cone", BRepPrimAPI_MakeCone(8, 0, 20).Shape());
  // One face of the cone is coloured, but the ball as a whole part, so this case covers both ways
  // a colour reaches a face.
  builder.Colour(builder.Face(cone, 1), 0x2040c0);
  const TDF_Label toy = builder.Assembly("toy");
  builder.Add(toy, ball, "ball");
  builder.Add(toy, cone, "cone");
}

// One row of the parameterised test: a function that fills an empty builder, and a name that ends
// up in the test's own name.
struct Assembly {
  const char *name;
  void (*build)(XcafBuilder &);
};

// TEST_P needs a fixture that is both a test and a holder of a parameter.
class Matvisu3mf : public MatvisuCommand,
                   public ::testing::WithParamInterface<Assembly> {};

// Every displayed part occurrence is one leaf in its face colours; a part
// drawn alike twice is one mesh object, placed by two components.
TEST_P(Matvisu3mf, ReadBackHoldsEveryShownColourAndSharesParts) {
  XcafBuilder builder;
  GetParam().build(builder);
  const std::string step = _Directory + "/model.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string file = _Directory + "/model.3mf";
  const Outcome run = RunMatvisu({"export", step, "-o", file});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected content is worked out from what `show` says of the same STEP file, so the two
  // verbs are held to one another, not to written-out values.
  const ThreeMfContent expected =
      ExpectedThreeMf(RunMatvisu({"show", "--format", "json", step}).out);
  const ThreeMfContent read = ReadThreeMf(file);
  // The list itself is compared, not its size, so that a failure prints the problems.
  EXPECT_EQ(read.problems, std::vector<std::string>());
  EXPECT_EQ(read.leaves, expected.leaves);
  EXPECT_EQ(read.meshes, expected.meshes);
}

INSTANTIATE_TEST_SUITE_P(TestAssemblies, Matvisu3mf,
                         ::testing::Values(Assembly{"hand cart", BuildHandCart},
                                           Assembly{"trolley", BuildTrolley},
                                           Assembly{"turned pegs", BuildTurnedPegs},
                                           Assembly{"poles", BuildPoles}),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores here: "hand
                           // cart" becomes hand_cart.
                           std::string name = info.param.name;
                           for (char &c : name)
                             c = c == ' ' ? '_' : c;
                           return name;
                         });

// A slicer reads the file on its own: one closed object per displayed part
// occurrence, placed where Open CASCADE places it.
TEST_F(MatvisuCommand, PrusaSlicerReadsEveryPartInPlace) {
  const std::string slicer = "/usr/bin/prusa-slicer";
  if (!std::filesystem::exists(slicer))
    GTEST_SKIP() << "prusa-slicer is not installed";
  for (auto build : {BuildTrolley, BuildTurnedPegs}) {
    XcafBuilder builder;
    build(builder);
    const std::string step = _Directory + "/model.step";
    ASSERT_TRUE(builder.Write(step));
    const std::string file = _Directory + "/model.3mf";
    ASSERT_EQ(RunMatvisu({"export", step, "-o", file}).status, 0);
    const Outcome info = RunProgram({slicer, "--info", file});
    ASSERT_EQ(info.status, 0) << info.err;
    std::istringstream lines(info.out);
    // Bounds can be reported more than once, so these start at the far side and are widened line
    // by line: min_x values of 3 and -5 leave -5. A key that is never printed keeps 1e9 or -1e9
    // and fails the comparison at the end.
    std::map<std::string, double> extreme{{"min_x", 1e9},  {"min_y", 1e9},
                                          {"min_z", 1e9},  {"max_x", -1e9},
                                          {"max_y", -1e9}, {"max_z", -1e9}};
    std::size_t objects = 0;
    for (std::string line; std::getline(lines, line);) {
      objects += line == "[model.3mf]" ? 1 : 0; // a line of its log starts with [ too
      if (line.rfind("manifold", 0) == 0) {
        EXPECT_EQ(line, "manifold = yes");
      }
      // Without " = " in the line, equals is npos and key is the whole line, so equals must be
      // tested before equals + 3 is used.
      const std::size_t equals = line.find(" = ");
      const std::string key = line.substr(0, equals);
      if (equals != std::string::npos && extreme.count(key)) {
        const double value = std::stod(line.substr(equals + 3));
        double &kept = extreme[key];
        // The second letter tells min_ from max_.
        kept = key[1] == 'i' ? std::min(kept, value) : std::max(kept, value);
      }
    }
    EXPECT_EQ(objects, ExpectedThreeMf(RunMatvisu({"show", "--format", "json", step}).out)
                           .leaves.size());
    // Free shapes are those that no other shape refers to; the first is taken as the root
    // assembly, with its parts in place.
    TDF_LabelSequence free;
    XCAFDoc_DocumentTool::ShapeTool(builder.Document()->Main())->GetFreeShapes(free);
    Bnd_Box box;
    // Both flags are off: the box comes from the exact geometry instead of the triangulation, and
    // is not widened by the shape's tolerances, which the 1e-3 below might not absorb.
    BRepBndLib::AddOptimal(XCAFDoc_ShapeTool::GetShape(free.First()), box, false, false);
    double xMin = 0, yMin = 0, zMin = 0, xMax = 0, yMax = 0, zMax = 0;
    box.Get(xMin, yMin, zMin, xMax, yMax, zMax);
    const double bounds[] = {xMin, yMin, zMin, xMax, yMax, zMax};
    // The order must be that of bounds, since the loop pairs the two arrays by index.
    const char *keys[] = {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z"};
    for (int index = 0; index < 6; ++index)
      EXPECT_NEAR(extreme[keys[index]], bounds[index], 1e-3) << keys[index];
  }
}

} // namespace
