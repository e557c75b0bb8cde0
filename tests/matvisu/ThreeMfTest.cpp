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
#include <Bnd_Box.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <Model/COM/NMR_DLLInterfaces.h>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"

namespace {

using namespace matvisutest;
using namespace NMR;
using Json = nlohmann::json;

using Colours = std::set<std::string>;

std::string Hex(BYTE red, BYTE green, BYTE blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  return text;
}

// What lib3mf reads of a 3MF file: each mesh reached from the build items,
// depth first, with the colours of its triangles, and how many mesh objects
// the file holds.
class Read3mf {
public:
  explicit Read3mf(const std::string &fileName) {
    EXPECT_EQ(lib3mf_createmodel(&_Model), LIB3MF_OK);
    PLib3MFModelReader *reader = nullptr;
    EXPECT_EQ(lib3mf_model_queryreader(_Model, "3mf", &reader), LIB3MF_OK);
    EXPECT_EQ(lib3mf_reader_readfromfileutf8(reader, fileName.c_str()), LIB3MF_OK);
    lib3mf_release(reader);
    PLib3MFModelBuildItemIterator *items = nullptr;
    lib3mf_model_getbuilditems(_Model, &items);
    for (BOOL more = false;
         lib3mf_builditemiterator_movenext(items, &more) == LIB3MF_OK && more;) {
      PLib3MFModelBuildItem *item = nullptr;
      lib3mf_builditemiterator_getcurrent(items, &item);
      PLib3MFModelObjectResource *object = nullptr;
      lib3mf_builditem_getobjectresource(item, &object);
      Walk(object);
      lib3mf_release(object);
      lib3mf_release(item);
    }
    lib3mf_release(items);
  }
  ~Read3mf() { lib3mf_release(_Model); }

  std::vector<Colours> leaves;
  std::set<DWORD> meshes; // resource ids

private:
  void Walk(PLib3MFModelObjectResource *object) {
    BOOL mesh = false;
    lib3mf_object_ismeshobject(object, &mesh);
    if (mesh)
      return Leaf(object);
    DWORD count = 0;
    lib3mf_componentsobject_getcomponentcount(object, &count);
    for (DWORD index = 0; index < count; ++index) {
      PLib3MFModelComponent *component = nullptr;
      lib3mf_componentsobject_getcomponent(object, index, &component);
      PLib3MFModelObjectResource *son = nullptr;
      lib3mf_component_getobjectresource(component, &son);
      Walk(son);
      lib3mf_release(son);
      lib3mf_release(component);
    }
  }

  void Leaf(PLib3MFModelObjectResource *object) {
    DWORD id = 0, triangles = 0;
    lib3mf_resource_getresourceid(object, &id);
    meshes.insert(id);
    lib3mf_meshobject_gettrianglecount(object, &triangles);
    PLib3MFPropertyHandler *properties = nullptr;
    lib3mf_meshobject_createpropertyhandler(object, &properties);
    Colours colours;
    for (DWORD index = 0; index < triangles; ++index) {
      DWORD group = 0, material = 0;
      EXPECT_EQ(
          lib3mf_propertyhandler_getbasematerial(properties, index, &group, &material),
          LIB3MF_OK);
      PLib3MFModelBaseMaterial *base = nullptr;
      lib3mf_model_getbasematerialbyid(_Model, group, &base);
      BYTE red = 0, green = 0, blue = 0, alpha = 0;
      lib3mf_basematerial_getdisplaycolor(base, material, &red, &green, &blue, &alpha);
      EXPECT_EQ(alpha, 255);
      colours.insert(Hex(red, green, blue));
      lib3mf_release(base);
    }
    lib3mf_release(properties);
    leaves.push_back(colours);
  }

  PLib3MFModel *_Model = nullptr;
};

// The part occurrences `show --format json` gives, hidden ones left out, in
// order: each with the colours of its faces (its sub-objects', or its own;
// grey for none), and how many of them differ in reference or colours.
struct Expected {
  std::vector<Colours> leaves;
  std::size_t meshes = 0;
};

Expected FromShow(const std::string &show) {
  Expected expected;
  std::set<std::pair<std::string, std::vector<std::string>>> looks;
  std::vector<std::string> look;
  std::string reference;
  const Json json = Json::parse(show);
  auto colour = [](const Json &occurrence) {
    return occurrence["shown"].is_null()
               ? std::string("#9e9e9e")
               : occurrence["shown"]["colour"].get<std::string>();
  };
  auto close = [&] {
    if (!reference.empty())
      looks.insert({reference, look});
    reference.clear();
  };
  for (const Json &occurrence : json["occurrences"]) {
    const std::string kind = occurrence["kind"];
    if (occurrence.contains("hidden") || kind == "assembly")
      continue;
    if (kind == "part") {
      close();
      reference = occurrence["reference"];
      look = {colour(occurrence)};
      expected.leaves.push_back({colour(occurrence)});
      continue;
    }
    if (look.size() == 1)
      expected.leaves.back().clear(); // its faces are its sub-objects'
    look.push_back(colour(occurrence));
    expected.leaves.back().insert(colour(occurrence));
  }
  close();
  expected.meshes = looks.size();
  return expected;
}

struct Assembly {
  const char *name;
  void (*build)(XcafBuilder &);
};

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
  const Expected expected = FromShow(RunMatvisu({"show", "--format", "json", step}).out);
  const Read3mf read(file);
  EXPECT_EQ(read.leaves, expected.leaves);
  EXPECT_EQ(read.meshes.size(), expected.meshes);
}

INSTANTIATE_TEST_SUITE_P(TestAssemblies, Matvisu3mf,
                         ::testing::Values(Assembly{"hand cart", BuildHandCart},
                                           Assembly{"trolley", BuildTrolley},
                                           Assembly{"turned pegs", BuildTurnedPegs}),
                         [](const auto &info) {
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
    std::map<std::string, double> extreme{{"min_x", 1e9},  {"min_y", 1e9},
                                          {"min_z", 1e9},  {"max_x", -1e9},
                                          {"max_y", -1e9}, {"max_z", -1e9}};
    std::size_t objects = 0;
    for (std::string line; std::getline(lines, line);) {
      objects += line == "[model.3mf]" ? 1 : 0; // a line of its log starts with [ too
      if (line.rfind("manifold", 0) == 0) {
        EXPECT_EQ(line, "manifold = yes");
      }
      const std::size_t equals = line.find(" = ");
      const std::string key = line.substr(0, equals);
      if (equals != std::string::npos && extreme.count(key)) {
        const double value = std::stod(line.substr(equals + 3));
        double &kept = extreme[key];
        kept = key[1] == 'i' ? std::min(kept, value) : std::max(kept, value);
      }
    }
    EXPECT_EQ(objects,
              FromShow(RunMatvisu({"show", "--format", "json", step}).out).leaves.size());
    TDF_LabelSequence free;
    XCAFDoc_DocumentTool::ShapeTool(builder.Document()->Main())->GetFreeShapes(free);
    Bnd_Box box;
    BRepBndLib::AddOptimal(XCAFDoc_ShapeTool::GetShape(free.First()), box, false, false);
    double xMin = 0, yMin = 0, zMin = 0, xMax = 0, yMax = 0, zMax = 0;
    box.Get(xMin, yMin, zMin, xMax, yMax, zMax);
    const double bounds[] = {xMin, yMin, zMin, xMax, yMax, zMax};
    const char *keys[] = {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z"};
    for (int index = 0; index < 6; ++index)
      EXPECT_NEAR(extreme[keys[index]], bounds[index], 1e-3) << keys[index];
  }
}

} // namespace
