// A 3MF file that `matvisu export` wrote, read with lib3mf and held against
// `matvisu show --format json` of the same model:
//   threemfcolours FILE.3mf SHOW.json
// Prints "objects N, meshes M" as lib3mf reads them, then one line per
// disagreement (a part occurrence's triangle colours, the number of part
// occurrences or of mesh objects, what lib3mf found wrong). Status 0 when
// they agree, 1 otherwise, 2 for a file that cannot be opened.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ThreeMfContent.h"

namespace {

std::string Listed(const matvisutest::Colours &colours) {
  std::string text;
  for (const std::string &colour : colours)
    text += (text.empty() ? "" : " ") + colour;
  return text;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.3mf SHOW.json\n", argv[0]);
    return 2;
  }
  std::ifstream show(argv[2]);
  if (!show) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
    return 2;
  }
  std::ostringstream json;
  json << show.rdbuf();
  const matvisutest::ThreeMfContent read = matvisutest::ReadThreeMf(argv[1]);
  const matvisutest::ThreeMfContent expected = matvisutest::ExpectedThreeMf(json.str());
  std::printf("objects %zu, meshes %zu\n", read.leaves.size(), read.meshes);
  int disagreements = 0;
  auto say = [&](const std::string &line) {
    std::printf("%s\n", line.c_str());
    ++disagreements;
  };
  for (const std::string &problem : read.problems)
    say(problem);
  if (read.leaves.size() != expected.leaves.size())
    say(std::to_string(read.leaves.size()) + " objects, " +
        std::to_string(expected.leaves.size()) + " part occurrences in show");
  for (std::size_t index = 0;
       index < read.leaves.size() && index < expected.leaves.size(); ++index)
    if (read.leaves[index] != expected.leaves[index])
      say("object " + std::to_string(index + 1) + ": " + Listed(read.leaves[index]) +
          ", show " + Listed(expected.leaves[index]));
  if (read.meshes != expected.meshes)
    say(std::to_string(read.meshes) + " mesh objects, " +
        std::to_string(expected.meshes) + " different parts in show");
  return disagreements == 0 ? 0 : 1;
}
