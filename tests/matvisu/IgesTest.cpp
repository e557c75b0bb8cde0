// IGES files, written by Open CASCADE's IGES writer or as text, read by every
// verb that reads a model: their colours are the values the file's text
// holds, their subfigures instances. Every file is also held against Open
// CASCADE's explorer when the test ends.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <IGESCAFControl_Writer.hxx>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "sample/IgesText.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

std::string Hex(long red, long green, long blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", red, green, blue);
  return text;
}

// The colour shown for red, green and blue in percent, as a colour
// definition holds them.
std::string Percent(double red, double green, double blue) {
  return Hex(std::lround(red * 2.55), std::lround(green * 2.55),
             std::lround(blue * 2.55));
}

// The colour definitions (entity 314: red, green and
// blue in percent), each times 2.55 and rounded.
std::set<std::string> ColoursOfText(const std::string &text) {
  // The parameter section: columns 1 to 64 of the lines marked P in column 73.
  std::string parameters;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.size() >= 73 && line[72] == 'P')
      parameters += line.substr(0, 64);
    start = end + 1;
  }
  std::set<std::string> colours;
  const std::regex colour(R"(314,([-0-9.ED+]+),([-0-9.ED+]+),([-0-9.ED+]+))");
  for (std::sregex_iterator match(parameters.begin(), parameters.end(), colour), end;
       match != end; ++match) {
    auto byte = [&](int group) {
      std::string value = (*match)[group].str();
      for (char &c : value)
        c = c == 'D' ? 'E' : c;
      return std::lround(std::stod(value) * 2.55);
    };
    colours.insert(Hex(byte(1), byte(2), byte(3)));
  }
  return colours;
}

TEST_F(MatvisuCommand, IgesFilesReadWithTheColoursTheirTextHolds) {
  XcafBuilder builder;
  BuildTrolley(builder);
  const std::string file = _Directory + "/trolley.igs";
  IGESCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  ASSERT_TRUE(writer.Transfer(builder.Document()));
  ASSERT_TRUE(writer.Write(file.c_str()));
  const Outcome shown = RunMatvisu({"show", "--format", "json", file});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::set<std::string> colours;
  const Json json = Json::parse(shown.out);
  for (const Json &occurrence : json["occurrences"])
    if (!occurrence["shown"].is_null())
      colours.insert(occurrence["shown"]["colour"].get<std::string>());
  EXPECT_EQ(colours, ColoursOfText(ReadFile(file)));
  // Every verb that reads a model reads it, through the same child reader.
  const std::vector<std::vector<std::string>> verbs = {
      {"bare", file},
      {"check", file},
      {"convert", file},
      {"export", file, "-o", _Directory + "/trolley.glb"}};
  for (const std::vector<std::string> &verb : verbs) {
    const Outcome run = RunMatvisu(verb);
    EXPECT_TRUE(run.status == 0 || (verb[0] == "check" && run.status == 1))
        << verb[0] << ": " << run.err;
  }
}

// Path -> "REFERENCE COLOUR" of each occurrence of `show --format json`,
// "none" for no colour.
std::map<std::string, std::string> ShownOccurrences(const std::string &json) {
  std::map<std::string, std::string> shown;
  const Json parsed = Json::parse(json);
  for (const Json &occurrence : parsed["occurrences"])
    shown[occurrence["path"]] = occurrence["reference"].get<std::string>() + " " +
                                (occurrence["shown"].is_null()
                                     ? "none"
                                     : occurrence["shown"]["colour"].get<std::string>());
  return shown;
}

// A shelf of two bins and a divider, placed twice: the bins are instances
// of one definition, coloured by the definition, one face, one instance (a
// predefined colour) and, for the divider of the upper shelf only, the
// upper shelf's instance.
TEST_F(MatvisuCommand, IgesSubfiguresReadAsInstancesWithTheColoursOfTheFile) {
  IgesText iges;
  const int grey = iges.Colour(40, 40, 40);
  const int red = iges.Colour(75, 12, 12);
  const int blue = iges.Colour(12, 33, 85);
  const std::vector<int> binFaces = iges.Box(30, 20, 15);
  iges.SetColour(binFaces[2], red);
  const int bin = iges.Definition("bin", 0, binFaces);
  iges.SetColour(bin, grey);
  const int divider = iges.Definition("divider", 0, iges.Box(2, 20, 15));
  const int rightBin = iges.Instance(bin, 40, 0, 0, "right bin");
  iges.SetColour(rightBin, 3);
  const int shelf = iges.Definition("shelf", 1,
                                    {iges.Instance(bin, 0, 0, 0, "left bin"), rightBin,
                                     iges.Instance(divider, 33, 0, 0, "divider")});
  iges.Instance(shelf, 0, 0, 0, "lower shelf");
  iges.SetColour(iges.Instance(shelf, 0, 0, 30, "upper shelf"), blue);
  const std::string file = Write("rack.igs", iges.Text());

  const std::string greyShown = Percent(40, 40, 40), redShown = Percent(75, 12, 12),
                    blueShown = Percent(12, 33, 85), green = "#00ff00";
  std::map<std::string, std::string> expected = {{"/", "rack none"}};
  for (const std::string top : {"lower shelf", "upper shelf"}) {
    const bool upper = top == "upper shelf";
    expected[top] = "shelf " + (upper ? blueShown : "none");
    expected[top + "/left bin"] = "bin " + greyShown;
    expected[top + "/left bin/face 3"] = "bin face 3 " + redShown;
    expected[top + "/left bin/other faces"] = "bin other faces " + greyShown;
    expected[top + "/right bin"] = "bin " + green;
    expected[top + "/right bin/face 3"] = "bin face 3 " + redShown;
    expected[top + "/right bin/other faces"] = "bin other faces " + green;
    expected[top + "/divider"] = "divider " + (upper ? blueShown : "none");
  }
  const Outcome shown = RunMatvisu({"show", "--format", "json", file});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(ShownOccurrences(shown.out), expected);

  // Written as STEP, the instances at the top are components of one top
  // product named after the root: the same assemblies and parts of the
  // same references (each face then holds the part's colour in the file).
  const std::string step = _Directory + "/rack.step";
  ASSERT_EQ(RunMatvisu({"convert", file, "-o", step}).status, 0);
  auto structure = [](const std::map<std::string, std::string> &occurrences) {
    std::map<std::string, std::string> kept;
    for (const auto &[path, look] : occurrences)
      if (look.find(" face ") == std::string::npos &&
          look.find(" other faces ") == std::string::npos)
        kept[path] = look.substr(0, look.rfind(' '));
    return kept;
  };
  EXPECT_EQ(
      structure(ShownOccurrences(RunMatvisu({"show", "--format", "json", step}).out)),
      structure(expected));

  // Each instance is placed where the file moves it: glTF nodes are named
  // "NAME [PATH]", in metres with y up.
  const std::string gltf = _Directory + "/rack.gltf";
  ASSERT_EQ(RunMatvisu({"export", file, "-o", gltf}).status, 0);
  const Json nodes = Json::parse(ReadFile(gltf))["nodes"];
  std::map<std::string, std::vector<double>> moved;
  for (const Json &node : nodes)
    moved[node["name"].get<std::string>()] =
        node.value("translation", std::vector<double>{0, 0, 0});
  const std::map<std::string, std::vector<double>> placed = {
      {"upper shelf [1]", {0, 0.03, 0}},
      {"right bin [1/1]", {0.04, 0, 0}},
      {"divider [0/2]", {0.033, 0, 0}}};
  for (const auto &[node, translation] : placed) {
    ASSERT_EQ(moved[node].size(), 3u) << node;
    for (std::size_t axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(moved[node][axis], translation[axis], 1e-9) << node;
  }
}

// A definition that holds faces of its own beside an instance: Open CASCADE
// makes its faces a part of their own beside the instance, which stays an
// instance of its definition with the definition's colour on its face.
TEST_F(MatvisuCommand, IgesDefinitionOfFacesAndInstancesKeepsTheInstance) {
  IgesText iges;
  const int red = iges.Colour(75, 12, 12);
  const std::vector<int> binFaces = iges.Box(30, 20, 15);
  iges.SetColour(binFaces[2], red);
  const int bin = iges.Definition("bin", 0, binFaces);
  std::vector<int> bracket = iges.Box(5, 5, 50);
  bracket.push_back(iges.Instance(bin, 10, 0, 0, "inner bin"));
  iges.Instance(iges.Definition("bracket", 1, bracket), 0, 0, 0, "");
  const std::string file = Write("bracket.igs", iges.Text());
  const Outcome shown = RunMatvisu({"show", "--format", "json", file});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> bins;
  for (const auto &[path, look] : ShownOccurrences(shown.out))
    if (look.rfind("bin", 0) == 0)
      bins.push_back(path.substr(path.rfind("inner bin")) + " " + look);
  EXPECT_EQ(bins, (std::vector<std::string>{
                      "inner bin bin none",
                      "inner bin/face 3 bin face 3 " + Percent(75, 12, 12),
                      "inner bin/other faces bin other faces none"}));
}

TEST_F(MatvisuCommand, BadIgesFilesAreRefusedWithOneLine) {
  for (const char *text : {"", "not an IGES file\n"}) {
    const std::string file = Write("bad.igs", text);
    const Outcome run = RunMatvisu({"show", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, file + ": no shape in the file\n");
  }
}

} // namespace
