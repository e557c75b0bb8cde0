// matvisu export and render on STEP files the tests write: the glTF file,
// read back through Open CASCADE, and the unlit picture's pixels show
// exactly the colours `show --format json` gives the occurrences.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <Image_AlienPixMap.hxx>
#include <Message_ProgressRange.hxx>
#include <Quantity_Color.hxx>
#include <RWGltf_CafReader.hxx>
#include <RWMesh_FaceIterator.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "sample/PictureFiles.h"

extern char **environ;

namespace {

using namespace matvisutest;
using Json = nlohmann::json;
using ColourCounts = std::map<std::string, int>; // "#rrggbb" -> count

// For render runs, the OpenGL driver (Mesa's software renderer) is left
// out of the sanitizers' sight: LeakSanitizer reports its memory once it is
// unloaded, where it cannot be told from ours (export runs check the same
// document code for leaks), and ThreadSanitizer cannot see its threads
// synchronise, so it draws in one.
const std::vector<std::string> kRenderEnvironment = {"LSAN_OPTIONS=detect_leaks=0",
                                                     "LP_NUM_THREADS=0"};

// What matvisu draws where nothing is decided.
const char *const kBareGrey = "#9e9e9e";
const char *const kBackground = "#ffffff";

// An Xvfb of the test's own, on a display number it picks; stopped when it
// goes.
class VirtualDisplay {
public:
  /// Starts Xvfb with `options` besides the screen; Name() is ":N" once it
  /// listens, "" when it could not start.
  explicit VirtualDisplay(std::vector<std::string> options = {}) {
    int ends[2];
    if (std::string(MATVISU_XVFB).empty() || pipe(ends) != 0)
      return;
    std::vector<std::string> arguments = {
        MATVISU_XVFB, "-displayfd", std::to_string(ends[1]), "-nolisten", "tcp",
        "-screen",    "0",          "1280x1024x24"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
      pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&_Server, MATVISU_XVFB, &actions, nullptr, pointers.data(),
                    environ) != 0)
      _Server = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    const std::string number = ReadAll(ends[0]); // "N\n" once it listens
    close(ends[0]);
    if (!number.empty())
      _Name = ":" + number.substr(0, number.find('\n'));
  }

  ~VirtualDisplay() {
    if (_Server <= 0)
      return;
    kill(_Server, SIGTERM);
    waitpid(_Server, nullptr, 0);
  }

  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;

  const std::string &Name() const { return _Name; }

private:
  pid_t _Server = 0;
  std::string _Name;
};

// One X server for the whole test program when none is given (as under
// `xvfb-run -a ctest`), so that the tests run anywhere Xvfb is installed.
class DisplayServer : public ::testing::Environment {
public:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (display && *display)
      return;
    _Display = std::make_unique<VirtualDisplay>();
    ASSERT_NE(_Display->Name(), "") << "no X display, and no Xvfb to start one";
    setenv("DISPLAY", _Display->Name().c_str(), 1);
  }

  void TearDown() override { _Display.reset(); }

private:
  std::unique_ptr<VirtualDisplay> _Display;
};

const auto *const kDisplayServer = ::testing::AddGlobalTestEnvironment(new DisplayServer);

std::string Hex(const Quantity_Color &colour) {
  std::string hex = Quantity_Color::ColorToHex(colour).ToCString();
  for (char &c : hex)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// Reports write the root "/", the others without a leading '/'.
const char *const kRootPath = "/";

std::string FatherPath(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? kRootPath : path.substr(0, slash);
}

// The pieces a viewer draws, by colour, from `show --format json`: every
// displayed occurrence with nothing below it (a part, or an object of a
// part: a face, a solid, ..., or the rest of its faces). Bare ones in grey.
ColourCounts ShownPieces(const Json &show) {
  std::set<std::string> assemblies; // and parts of objects
  for (const Json &occurrence : show["occurrences"])
    if (occurrence["path"] != kRootPath)
      assemblies.insert(FatherPath(occurrence["path"]));
  ColourCounts pieces;
  for (const Json &occurrence : show["occurrences"])
    if (!occurrence.value("hidden", false) && !assemblies.count(occurrence["path"]))
      ++pieces[occurrence["shown"].is_null() ? kBareGrey : occurrence["shown"]["colour"]];
  return pieces;
}

// A leaf node of a glTF file: the colour of each of its faces (the
// writer's primitives, as Open CASCADE's reader makes them faces again).
struct GltfLeaf {
  std::string id;
  std::vector<std::string> faceColours;
};

std::vector<GltfLeaf> GltfLeaves(const std::string &fileName) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  RWGltf_CafReader reader;
  reader.SetDocument(document);
  EXPECT_TRUE(reader.Perform(fileName.c_str(), Message_ProgressRange()));
  std::vector<GltfLeaf> leaves;
  for (XCAFPrs_DocumentExplorer leaf(document,
                                     XCAFPrs_DocumentExplorerFlags_OnlyLeafNodes);
       leaf.More(); leaf.Next()) {
    const XCAFPrs_DocumentNode &node = leaf.Current();
    leaves.push_back({node.Id.ToCString(), {}});
    for (RWMesh_FaceIterator face(node.RefLabel, node.Location, true, node.Style);
         face.More(); face.Next())
      leaves.back().faceColours.push_back(Hex(face.FaceColor().GetRGB()));
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return leaves;
}

// Every leaf node of the glTF file by its colour; a node of several
// colours fails the test.
ColourCounts GltfPieces(const std::string &fileName) {
  ColourCounts pieces;
  for (const GltfLeaf &leaf : GltfLeaves(fileName)) {
    const std::set<std::string> colours(leaf.faceColours.begin(), leaf.faceColours.end());
    EXPECT_EQ(colours.size(), 1u) << "node " << leaf.id;
    if (!colours.empty())
      ++pieces[*colours.begin()];
  }
  return pieces;
}

// Every face of the glTF file by its colour.
ColourCounts GltfFaces(const std::string &fileName) {
  ColourCounts faces;
  for (const GltfLeaf &leaf : GltfLeaves(fileName))
    for (const std::string &colour : leaf.faceColours)
      ++faces[colour];
  return faces;
}

// The colours of the PNG's pixels, with how many pixels each.
ColourCounts PixelColours(const std::string &fileName) {
  Image_AlienPixMap picture;
  EXPECT_TRUE(picture.Load(fileName.c_str()));
  ColourCounts pixels;
  const bool bgr = picture.Format() == Image_Format_BGR ||
                   picture.Format() == Image_Format_BGR32 ||
                   picture.Format() == Image_Format_BGRA;
  for (std::size_t row = 0; row < picture.SizeY(); ++row)
    for (std::size_t column = 0; column < picture.SizeX(); ++column) {
      const Standard_Byte *pixel = picture.RawValue(row, column);
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", pixel[bgr ? 2 : 0], pixel[1],
                    pixel[bgr ? 0 : 2]);
      ++pixels[hex];
    }
  return pixels;
}

std::set<std::string> Keys(const ColourCounts &counts) {
  std::set<std::string> keys;
  for (const auto &[key, count] : counts)
    keys.insert(key);
  return keys;
}

struct Assembly {
  const char *name;
  void (*build)(XcafBuilder &);
};

void PrintTo(const Assembly &assembly, std::ostream *out) { *out << assembly.name; }

class MatvisuAssembly : public MatvisuCommand,
                        public ::testing::WithParamInterface<Assembly> {
protected:
  std::string WriteAssembly(const Assembly &assembly) {
    XcafBuilder builder;
    assembly.build(builder);
    const std::string fileName = _Directory + "/" + assembly.name + ".step";
    EXPECT_TRUE(builder.Write(fileName));
    return fileName;
  }

  ColourCounts ShownPiecesOf(const std::string &step) {
    const Outcome show = RunMatvisu({"show", "--format", "json", step});
    EXPECT_EQ(show.status, 0) << show.err;
    return ShownPieces(Json::parse(show.out));
  }
};

// A sub-assembly instanced twice with a covering or an instance colour on
// one instance only: the glTF file draws the two copies differently, each
// piece in the colour show gives it.
class MatvisuExport : public MatvisuAssembly {};
// Pictures need assemblies whose pieces do not hide one another.
class MatvisuPicture : public MatvisuAssembly {};

TEST_P(MatvisuExport, DrawsEveryPieceInItsShownColour) {
  const std::string step = WriteAssembly(GetParam());
  const std::string glb = _Directory + "/out.glb";
  const Outcome run = RunMatvisu({"export", step, "-o", glb});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(GltfPieces(glb), ShownPiecesOf(step));
}

// Unlit, every pixel is a drawn colour or the background, and every drawn
// colour shows somewhere.
TEST_P(MatvisuPicture, UnlitShowsExactlyTheShownColours) {
  const std::string step = WriteAssembly(GetParam());
  const std::string png = _Directory + "/out.png";
  const Outcome run = RunMatvisu(
      {"render", step, "-o", png, "--unlit", "--size", "480x360"}, kRenderEnvironment);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::set<std::string> expected = Keys(ShownPiecesOf(step));
  expected.insert(kBackground);
  EXPECT_EQ(Keys(PixelColours(png)), expected);
}

std::string TestName(const ::testing::TestParamInfo<Assembly> &info) {
  std::string name = info.param.name;
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

INSTANTIATE_TEST_SUITE_P(TestAssemblies, MatvisuExport,
                         ::testing::Values(Assembly{"hand cart", BuildHandCart},
                                           Assembly{"trolley", BuildTrolley},
                                           Assembly{"rack", BuildRack}),
                         TestName);
INSTANTIATE_TEST_SUITE_P(TestAssemblies, MatvisuPicture,
                         ::testing::Values(Assembly{"trolley", BuildTrolley},
                                           Assembly{"rack", BuildRack}),
                         TestName);

// A face with a colour of its own inside a coloured shell, or a coloured
// solid, is drawn in its own colour, the shell's or solid's other faces in
// theirs.
TEST_F(MatvisuCommand, ExportDrawsAFaceInItsOwnColourInsideAColouredShellOrSolid) {
  for (const TopAbs_ShapeEnum around : {TopAbs_SHELL, TopAbs_SOLID}) {
    SCOPED_TRACE(around == TopAbs_SHELL ? "shell" : "solid");
    XcafBuilder builder;
    // A compound, so that its solid is a sub-shape of the part.
    TopoDS_Compound compound;
    BRep_Builder compounds;
    compounds.MakeCompound(compound);
    compounds.Add(compound, BRepPrimAPI_MakeBox(1, 2, 3).Shape());
    const TDF_Label box = builder.Part("box", compound);
    builder.Colour(builder.SubShape(box, around, 1), 0xff0000);
    builder.Colour(builder.Face(box, 4), 0xffff00);
    builder.Add(builder.Assembly("crate"), box, "box");
    const std::string step = _Directory + "/crate.step";
    ASSERT_TRUE(builder.Write(step));
    const std::string glb = _Directory + "/crate.glb";
    const Outcome run = RunMatvisu({"export", step, "-o", glb});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(GltfFaces(glb), (ColourCounts{{"#ff0000", 5}, {"#ffff00", 1}}));
  }
}

// glTF lengths are in metres, with Y up: the 1 x 2 x 3 mm box of a part
// (Z up) spans 0.001 m along X, 0.003 m up and 0.002 m towards -Z, in the
// positions the text glTF file gives the bounds of.
TEST_F(MatvisuCommand, ExportWritesMetresWithYUp) {
  XcafBuilder builder;
  builder.Add(builder.Assembly("crate"), builder.Part("box"), "box");
  const std::string step = _Directory + "/crate.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string gltf = _Directory + "/crate.gltf";
  const Outcome run = RunMatvisu({"export", step, "-o", gltf});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json file = Json::parse(ReadFile(gltf));
  std::vector<double> low(3, 1e9), high(3, -1e9);
  for (const Json &mesh : file["meshes"])
    for (const Json &primitive : mesh["primitives"]) {
      const Json &positions =
          file["accessors"][primitive["attributes"]["POSITION"].get<int>()];
      for (std::size_t axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], positions["min"][axis].get<double>());
        high[axis] = std::max(high[axis], positions["max"][axis].get<double>());
      }
    }
  const double expectedLow[] = {0, 0, -0.002}, expectedHigh[] = {0.001, 0.003, 0};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(low[axis], expectedLow[axis], 1e-9) << "axis " << axis;
    EXPECT_NEAR(high[axis], expectedHigh[axis], 1e-9) << "axis " << axis;
  }
}

// The trolley repainted by an edit script, whose colours the trolley does
// not have.
const char *const kTrolleyEdits = "material gold \"#ffd700\"\n"
                                  "core crate \"#00ff7f\"\n"
                                  "cover \"front axle/left wheel\" gold\n";

// `export --edits` and `render --edits` draw the edited model, as `show`
// of the model `apply` writes tells it; `apply -o edited.step` writes a
// file they draw alike.
TEST_F(MatvisuCommand, PicturesDrawTheEditsAndTheStepFileApplyWrites) {
  XcafBuilder builder;
  BuildTrolley(builder);
  const std::string step = _Directory + "/trolley.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string edits = Write("edits.txt", kTrolleyEdits);
  const std::string json = _Directory + "/edited.json";
  const std::string editedStep = _Directory + "/edited.step";
  ASSERT_EQ(RunMatvisu({"apply", "-o", json, step, edits}).status, 0);
  ASSERT_EQ(RunMatvisu({"apply", "-o", editedStep, step, edits}).status, 0);
  const Outcome show = RunMatvisu({"show", "--format", "json", json});
  const ColourCounts shown = ShownPieces(Json::parse(show.out));
  ASSERT_TRUE(shown.count("#ffd700") && shown.count("#00ff7f"));

  const std::string glb = _Directory + "/edited.glb";
  const Outcome exported = RunMatvisu({"export", "--edits", edits, step, "-o", glb});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(GltfPieces(glb), shown);

  std::set<std::string> drawn = Keys(shown);
  drawn.insert(kBackground);
  const std::string fromEdits = _Directory + "/edits.png";
  const std::string fromStep = _Directory + "/step.png";
  const Outcome rendered = RunMatvisu(
      {"render", step, "--edits", edits, "-o", fromEdits, "--unlit", "--size", "480x360"},
      kRenderEnvironment);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(Keys(PixelColours(fromEdits)), drawn);
  const Outcome renderedStep =
      RunMatvisu({"render", editedStep, "-o", fromStep, "--unlit", "--size", "480x360"},
                 kRenderEnvironment);
  ASSERT_EQ(renderedStep.status, 0) << renderedStep.err;
  EXPECT_EQ(PixelColours(fromStep), PixelColours(fromEdits));
}

// The extension of -o decides what is written; any other is a usage error
// that lists those the verb writes, and leaves no file.
TEST_F(MatvisuCommand, OutputExtensionDecidesTheFormat) {
  XcafBuilder builder;
  BuildTrolley(builder);
  const std::string step = _Directory + "/trolley.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string edits = Write("edits.txt", kTrolleyEdits);
  const std::string out = _Directory + "/out";
  auto startsWith = [](const std::string &prefix) {
    return [prefix](const std::string &file) { return file.rfind(prefix, 0) == 0; };
  };
  const auto json = startsWith("{");
  const auto stepText = startsWith("ISO-10303-21;");
  struct Case {
    std::vector<std::string> arguments; // -o and the output follow
    std::string extension;
    std::function<bool(const std::string &)> isWritten; // null: refused
  };
  const Case cases[] = {
      {{"convert", step}, ".json", json},
      {{"convert", step}, ".step", stepText},
      {{"convert", step}, ".STP", stepText},
      {{"apply", step, edits}, ".json", json},
      {{"apply", step, edits}, ".stp", stepText},
      {{"generate"}, ".json", json},
      {{"export", step}, ".glb", startsWith("glTF")},
      {{"export", step}, ".gltf", json},
      {{"render", step}, ".png", startsWith("\x89PNG")},
      {{"convert", step}, ".txt", nullptr},
      {{"convert", step}, "", nullptr},
      {{"apply", step, edits}, ".glb", nullptr},
      {{"generate"}, ".step", nullptr},
      {{"export", step}, ".png", nullptr},
      {{"render", step}, ".jpg", nullptr},
      {{"render", step}, ".txt", nullptr},
  };
  for (const Case &test : cases) {
    std::vector<std::string> arguments = test.arguments;
    const std::string output = out + test.extension;
    arguments.insert(arguments.end(), {"-o", output});
    const std::string what = arguments[0] + " -o " + test.extension;
    const Outcome run = RunMatvisu(arguments, kRenderEnvironment);
    if (test.isWritten) {
      EXPECT_EQ(run.status, 0) << what << ": " << run.err;
      EXPECT_TRUE(test.isWritten(ReadFile(output))) << what;
    } else {
      EXPECT_EQ(run.status, 2) << what;
      EXPECT_NE(run.err.find("-o FILE ends in ."), std::string::npos) << what << run.err;
      EXPECT_FALSE(std::filesystem::exists(output)) << what;
    }
    std::filesystem::remove(output);
  }
  // The text glTF file keeps its buffer beside it.
  EXPECT_EQ(RunMatvisu({"export", step, "-o", out + ".gltf"}).status, 0);
  EXPECT_GT(std::filesystem::file_size(out + ".bin"), 0u);
}

// Lit, faces are shaded: more colours than the unlit picture's.
TEST_F(MatvisuCommand, LitPictureIsShaded) {
  XcafBuilder builder;
  BuildTrolley(builder);
  const std::string step = _Directory + "/trolley.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string lit = _Directory + "/lit.png", unlit = _Directory + "/unlit.png";
  ASSERT_EQ(RunMatvisu({"render", step, "-o", lit, "--size=200x150"}, kRenderEnvironment)
                .status,
            0);
  ASSERT_EQ(RunMatvisu({"render", step, "-o", unlit, "--size=200x150", "--unlit"},
                       kRenderEnvironment)
                .status,
            0);
  EXPECT_GT(PixelColours(lit).size(), 2 * PixelColours(unlit).size());
}

// The rack's bin is drawn four times in two colourings: the glTF holds a
// mesh per part colouring, every node of an occurrence pointing at one,
// in the binary file and in the JSON one alike.
TEST_F(MatvisuCommand, GltfHasAMeshPerPartColouring) {
  XcafBuilder builder;
  BuildRack(builder);
  const std::string step = _Directory + "/rack.step";
  ASSERT_TRUE(builder.Write(step));
  for (const char *extension : {".glb", ".gltf"}) {
    const std::string file = _Directory + "/rack" + extension;
    ASSERT_EQ(RunMatvisu({"export", step, "-o", file}).status, 0) << extension;
    std::string bytes = ReadFile(file);
    if (bytes.rfind("glTF", 0) == 0) {
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data() + 12, 4);
      bytes = bytes.substr(20, length);
    }
    const Json gltf = Json::parse(bytes);
    std::set<std::size_t> used;
    for (const Json &node : gltf["nodes"])
      if (node.contains("mesh"))
        used.insert(node["mesh"].get<std::size_t>());
    // box and lid, each in its own colour and in the orange of one bin
    EXPECT_EQ(gltf["meshes"].size(), 4u) << extension;
    EXPECT_EQ(used.size(), gltf["meshes"].size()) << extension;
  }
}

// Each view sees the trolley from its own side: seven different pictures of
// the same colours; --edges adds the edges' dark grey and nothing else.
TEST_F(MatvisuCommand, PictureViewsAndEdges) {
  XcafBuilder builder;
  BuildTrolley(builder);
  const std::string step = _Directory + "/trolley.step";
  ASSERT_TRUE(builder.Write(step));
  std::set<ColourCounts> pictures;
  for (const char *view : {"iso", "front", "back", "top", "bottom", "left", "right"}) {
    const std::string png = _Directory + "/" + view + ".png";
    ASSERT_EQ(RunMatvisu({"render", step, "-o", png, "--size=160x120", "--unlit",
                          "--view", view},
                         kRenderEnvironment)
                  .status,
              0)
        << view;
    pictures.insert(PixelColours(png));
  }
  EXPECT_EQ(pictures.size(), 7u);
  const std::string plain = _Directory + "/iso.png", edged = _Directory + "/edges.png";
  ASSERT_EQ(
      RunMatvisu({"render", step, "-o", edged, "--size=160x120", "--unlit", "--edges"},
                 kRenderEnvironment)
          .status,
      0);
  std::set<std::string> expected = Keys(PixelColours(plain));
  EXPECT_EQ(expected.count("#202020"), 0u);
  expected.insert("#202020");
  EXPECT_EQ(Keys(PixelColours(edged)), expected);
}

// A part shown white stays visible: the background turns dark grey, and
// only then.
TEST_F(MatvisuCommand, RenderDarkensTheBackgroundBehindAWhitePart) {
  struct Case {
    std::uint32_t part;
    std::set<std::string> pixels;
  };
  const Case cases[] = {
      {0xffffff, {"#ffffff", "#202020"}},
      {0xfefefe, {"#fefefe", kBackground}},
  };
  for (const Case &c : cases) {
    XcafBuilder builder;
    const TDF_Label box = builder.Part("box");
    builder.Colour(box, c.part);
    builder.Add(builder.Assembly("crate"), box, "box");
    const std::string step = _Directory + "/crate.step";
    ASSERT_TRUE(builder.Write(step));
    const std::string png = _Directory + "/crate.png";
    const Outcome run = RunMatvisu(
        {"render", step, "-o", png, "--unlit", "--size", "120x90"}, kRenderEnvironment);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Keys(PixelColours(png)), c.pixels) << std::hex << c.part;
  }
}

// A plate beside parts with nothing to mesh, an empty one and a point, as
// real files hold them.
std::string RigWithPartsWithoutFaces() {
  StepText text;
  StepText::Product plate = text.Part("plate");
  text.Colour(plate.item, {0.25098, 0.74902, 0.85098});
  const int point = text.Entity("CARTESIAN_POINT('',(1.,2.,3.))");
  StepText::Product dot = text.PartOf(
      "dot", text.Entity("GEOMETRIC_CURVE_SET('',(#" + std::to_string(point) + "))"));
  StepText::Product frame = text.Assembly("frame");
  text.Add(frame, dot, "dot");
  StepText::Product rig = text.Assembly("rig");
  text.Add(rig, plate, "plate");
  text.Add(rig, text.PartOf("nothing", 0), "nothing");
  text.Add(rig, frame, "frame");
  return text.Text();
}

const char *const kLeftOut =
    ": 2 parts cannot be meshed (no face, or no size) and are left out of the "
    "picture: \"nothing\", \"frame/dot\"\n";

// Both verbs draw the rest, name what they leave out in one line, and
// answer 0.
TEST_F(MatvisuCommand, PartsThatCannotBeMeshedAreLeftOut) {
  const std::string step = Write("rig.step", RigWithPartsWithoutFaces());
  const std::string glb = _Directory + "/out.glb", png = _Directory + "/out.png";
  const Outcome exported = RunMatvisu({"export", step, "-o", glb});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.err, step + kLeftOut);
  EXPECT_EQ(GltfPieces(glb), (ColourCounts{{"#40bfd9", 1}}));
  const Outcome rendered = RunMatvisu(
      {"render", step, "-o", png, "--unlit", "--size", "120x90"}, kRenderEnvironment);
  EXPECT_EQ(rendered.status, 0);
  EXPECT_EQ(rendered.err, step + kLeftOut);
  EXPECT_EQ(Keys(PixelColours(png)), (std::set<std::string>{"#40bfd9", kBackground}));
}

// "-" is a STEP stream for the picture verbs too, and only that.
TEST_F(MatvisuCommand, PictureVerbsReadAStepStreamOnStandardInput) {
  const std::string glb = _Directory + "/out.glb";
  const Outcome exported =
      RunMatvisuWithInput({"export", "-", "-o", glb}, RigWithPartsWithoutFaces());
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.err, std::string("stdin") + kLeftOut);
  EXPECT_EQ(GltfPieces(glb), (ColourCounts{{"#40bfd9", 1}}));
  const std::string png = _Directory + "/out.png";
  const Outcome json = RunMatvisuWithInput({"render", "-", "-o", png},
                                           R"({"root": "a", "references": {"a": {}}})");
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, "stdin: not a STEP stream; a JSON model has no shapes to draw\n");
  EXPECT_FALSE(std::filesystem::exists(png));
}

// Refused requests: one line on stderr, nothing on stdout, no file left.
TEST_F(MatvisuCommand, PictureVerbsRefuseWhatTheyCannotDo) {
  XcafBuilder builder;
  BuildRack(builder);
  const std::string step = _Directory + "/rack.step";
  ASSERT_TRUE(builder.Write(step));
  const std::string json =
      Write("model.json", R"({"root": "a", "references": {"a": {}}})");
  const std::string broken = Write("broken.step", "ISO-10303-21;\nHEADER;\nDATA;\n#1=");
  const VirtualDisplay withoutOpenGl({"-extension", "GLX"});
  ASSERT_NE(withoutOpenGl.Name(), "");
  const std::string out = _Directory + "/out";
  const std::string nowhere = _Directory + "/no such directory/out";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    int status;
    std::string error; // a part of the line
  };
  const std::vector<Case> cases = {
      {{"render", step, "-o", out + ".png"},
       {"DISPLAY="},
       1,
       "xvfb-run -a matvisu render"},
      {{"render", step, "-o", out + ".png"}, {"DISPLAY=:4095"}, 1, "xvfb-run -a"},
      {{"render", step, "-o", out + ".png"},
       {"DISPLAY=" + withoutOpenGl.Name()},
       1,
       "offers no OpenGL (GLX) to draw with; run it as: xvfb-run -a"},
      {{"export", json, "-o", out + ".glb"}, {}, 2, "not a STEP file"},
      {{"render", json, "-o", out + ".png"}, {}, 2, "not a STEP file"},
      {{"export", broken, "-o", out + ".glb"}, {}, 2, broken + ": "},
      {{"export", step}, {}, 2, "expects -o FILE.glb"},
      {{"render", step}, {}, 2, "expects -o FILE.png"},
      {{"render", step, "-o", out + ".png", "--size", "12"}, {}, 2, "--size is WxH"},
      {{"render", step, "-o", out + ".png", "--size", "0x10"}, {}, 2, "--size is WxH"},
      {{"render", step, "-o", out + ".png", "--size", "10x9000"}, {}, 2, "--size is WxH"},
      {{"export", step, "-o", nowhere + ".glb"}, {}, 1, nowhere + ".glb: cannot write"},
      {{"render", step, "-o", nowhere + ".png"},
       kRenderEnvironment,
       1,
       nowhere + ".png: cannot write"},
      // The largest size is taken: only the output fails.
      {{"render", step, "-o", nowhere + ".png", "--size", "1x8192"},
       kRenderEnvironment,
       1,
       nowhere + ".png: cannot write"},
      {{"export", step, "-o", out + ".glb", "--unlit"}, {}, 2, "unknown option"},
      {{"export", step, "-o", out + ".glb", "--edits", out + ".edits"},
       {},
       2,
       "cannot read"},
      {{"convert", json, "-o", out + ".step"}, {}, 2, "a JSON model has no shapes"},
      {{"convert", step, "-o", out + ".step", "--schema", "AP203"},
       {},
       2,
       "--schema is AP214 or AP242"},
      {{"convert", step, "-o", out + ".json", "--schema", "AP242"},
       {},
       2,
       "--schema is for STEP output"},
      {{"apply", step, Write("edits.txt", "add-instance box extra lid\n"), "-o",
        out + ".step"},
       {},
       2,
       "cannot write the instance \"extra\" added to \"box\""},
#ifdef MATVISU_HAVE_VIEW
      {{"view", step}, {}, 2, "expects -o FILE.html"},
      {{"view", broken, "-o", out + ".html"}, {}, 2, broken + ": "},
      {{"view", step, "-o", nowhere + ".html"}, {}, 1, nowhere + ".html: cannot write"},
      {{"view", step, "-o", out + ".png"}, {}, 2, "-o FILE ends in .html"},
#endif
  };
  for (const Case &refused : cases) {
    const Outcome run = RunMatvisu(refused.arguments, refused.env);
    const std::string what = refused.arguments[0] + " " + refused.arguments.back();
    EXPECT_EQ(run.status, refused.status) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_NE(run.err.find(refused.error), std::string::npos) << what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
        << what << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(out + ".png")) << what << " left a picture";
    EXPECT_FALSE(std::filesystem::exists(out + ".glb")) << what << " left a glTF file";
    EXPECT_FALSE(std::filesystem::exists(out + ".step")) << what << " left a STEP file";
    EXPECT_FALSE(std::filesystem::exists(out + ".html")) << what << " left a page";
  }
}

} // namespace
