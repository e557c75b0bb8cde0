// IGES files, written by Open CASCADE's IGES writer, read by every verb that
// reads a model: their colours are the values the file's text holds.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <IGESCAFControl_Writer.hxx>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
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

// The colours of the file's colour definitions (entity 314: red, green and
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
