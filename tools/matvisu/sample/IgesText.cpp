/*
 * Builds the text of a small IGES file from entities collected in memory. The adding methods
 * append to `_Entities` and return directory entry numbers, which callers pass on to later calls,
 * so what an entity refers to has to be added before it. Text then numbers the entities in the
 * same order and lays out the fixed-column sections, leaving the collection unchanged.
 */
#include "sample/IgesText.h"

#include <array>
#include <cstdio>

namespace matvisutest {
namespace {

// IGES strings are Hollerith constants: their length, H, their bytes.
std::string Hollerith(const std::string &text) {
  return std::to_string(text.size()) + "H" + text;
}

// A real needs a point or an exponent to be told from an integer: 5 becomes "5.", while 0.5 and
// 1e+06 stay as printed. Six significant digits are kept, so 1234.5678 becomes "1234.57".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::string number = text;
  return number.find_first_of(".e") == std::string::npos ? number + "." : number;
}

std::string Joined(const std::vector<std::string> &values) {
  std::string text;
  for (const std::string &value : values)
    text += (text.empty() ? "" : ",") + value;
  return text;
}

// One 80-column line: `data` in the first 72 columns, then the section's
// letter and the line's number in it.
std::string Line(const std::string &data, char section, std::size_t number) {
  // One letter and seven digits make eight columns, 80 with the data. `data` must not exceed 72
  // characters, or the padding length wraps around.
  char tail[9];
  std::snprintf(tail, sizeof tail, "%c%7zu", section, number);
  return data + std::string(72 - data.size(), ' ') + tail + "\n";
}

// The lines of a section holding `text`, cut every `width` columns.
std::string Lines(const std::string &text, char section, std::size_t width,
                  std::size_t &count) {
  // `count` runs on from the caller's value and ends as the section's total: 100 characters at
  // width 72 add two lines, of 72 and 28. Empty text adds none.
  std::string lines;
  for (std::size_t start = 0; start < text.size(); start += width)
    lines += Line(text.substr(start, width), section, ++count);
  return lines;
}

} // namespace

int IgesText::Add(const Entity &entity) {
  _Entities.push_back(entity);
  // An entity takes two directory lines and is known by the first, so entities get 1, 3, 5 and so
  // on.
  return static_cast<int>(2 * _Entities.size() - 1);
}

int IgesText::Colour(double red, double green, double blue) {
  // The minus sign marks the colour field as a reference to a colour entity instead of a colour
  // number: a third entity gives -5.
  return -Add(
      {314, 0, Joined({Number(red), Number(green), Number(blue)}), 0, "00010200"});
}

std::vector<int> IgesText::Box(double dx, double dy, double dz) {
  // The corners, x fastest, then y, then z.
  std::array<std::array<double, 3>, 8> corner;
  // The bits of the index choose the coordinates: corner 5, binary 101, is (dx, 0, dz).
  for (int index = 0; index < 8; ++index)
    corner[index] = {index & 1 ? dx : 0, index & 2 ? dy : 0, index & 4 ? dz : 0};
  // The sides at z = 0 and dz, y = 0 and dy, x = 0 and dx. Corners go row by row, as control
  // points do, not around the edge, which would twist the surface.
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                           {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
  std::vector<int> entries;
  for (const auto &face : faces) {
    // Degree 1 both ways, polynomial, knots 0 0 1 1, weights 1, the four
    // corners, the parameter range [0, 1] x [0, 1].
    std::vector<std::string> values = {"1",  "1",  "1",  "1",  "0",  "0",  "1",
                                       "0",  "0",  "0.", "0.", "1.", "1.", "0.",
                                       "0.", "1.", "1.", "1.", "1.", "1.", "1."};
    for (int index : face)
      for (double coordinate : corner[index])
        values.push_back(Number(coordinate));
    for (const char *bound : {"0.", "1.", "0.", "1."})
      values.push_back(bound);
    entries.push_back(Add({128, 0, Joined(values), 0, "00010000"}));
  }
  return entries;
}

int IgesText::Definition(const std::string &name, int depth,
                         const std::vector<int> &entities) {
  // Depth 0, name "BOX" and entities 1 and 3 give "0,3HBOX,2,1,3".
  std::vector<std::string> values = {std::to_string(depth), Hollerith(name),
                                     std::to_string(entities.size())};
  for (int entity : entities)
    values.push_back(std::to_string(entity));
  return Add({308, 0, Joined(values), 0, "00000200"});
}

int IgesText::Instance(int definition, double x, double y, double z,
                       const std::string &name) {
  // After a box (1 to 11) and its definition (13), an instance named "A" at (10, 0, 0) adds its
  // name as 15 and reads "13,10.,0.,0.,1.,0,1,15"; the instance itself is 17.
  std::string parameters =
      Joined({std::to_string(definition), Number(x), Number(y), Number(z), "1."});
  // No associativity; one property, the name.
  if (!name.empty())
    parameters +=
        ",0,1," + std::to_string(Add({406, 15, "1," + Hollerith(name), 0, "00010300"}));
  return Add({408, 0, parameters, 0, "00000000"});
}

void IgesText::SetColour(int entity, int colour) {
  // Undoes the numbering of Add: entry 5 is index 2. `entity` has to be a number Add returned.
  _Entities[static_cast<std::size_t>(entity - 1) / 2].colour = colour;
}

std::string IgesText::Text() const {
  std::size_t start = 0, global = 0, directory = 0, parameter = 0;
  const std::string startSection =
      Lines("An IGES file written by the tests.", 'S', 72, start);
  // The string lengths are written by hand here, so changing a string means changing the number
  // before its H.
  const std::string globalSection = Lines(
      Joined({"1H,",    "1H;",   "4Htest", "8Htest.igs", "4Htest", "4Htest",
              "32",     "38",    "6",      "308",        "15",     "4Htest",
              "1.",     "2",     "2HMM",   "1",          "1.",     "15H20270101.000000",
              "1.E-06", "1000.", "4Htest", "4Htest",     "11",     "0"}) +
          ";",
      'G', 72, global);
  // Directory and parameter lines refer to each other by number, so both sections grow in one pass
  // and are joined at the end.
  std::string directorySection, parameterSection;
  for (const Entity &entity : _Entities) {
    const std::size_t entry = directory + 1;
    const std::size_t first = parameter + 1;
    // Parameters in columns 1 to 64, the entity's entry in 66 to 72.
    const std::string text = std::to_string(entity.type) + "," + entity.parameters + ";";
    for (std::size_t at = 0; at < text.size(); at += 64) {
      char back[16];
      std::snprintf(back, sizeof back, " %7zu", entry);
      const std::string piece = text.substr(at, 64);
      parameterSection +=
          Line(piece + std::string(64 - piece.size(), ' ') + back, 'P', ++parameter);
    }
    char first8[80], second8[80];
    std::snprintf(first8, sizeof first8, "%8d%8zu%8d%8d%8d%8d%8d%8d%8s", entity.type,
                  first, 0, 0, 0, 0, 0, 0, entity.status);
    // Comes after the parameter loop, as it needs the number of lines written there: first 5 and
    // last 7 make 3. Nine fields of eight columns fill the 72 in both directory lines.
    std::snprintf(second8, sizeof second8, "%8d%8d%8d%8zu%8d%8s%8s%8s%8d", entity.type, 0,
                  entity.colour, parameter - first + 1, entity.form, "", "", "", 0);
    directorySection += Line(first8, 'D', ++directory);
    directorySection += Line(second8, 'D', ++directory);
  }
  // The closing line repeats the final line count of the four sections, so it is made last.
  char counts[80];
  std::snprintf(counts, sizeof counts, "S%7zuG%7zuD%7zuP%7zu", start, global, directory,
                parameter);
  return startSection + globalSection + directorySection + parameterSection +
         Line(counts, 'T', 1);
}

} // namespace matvisutest
