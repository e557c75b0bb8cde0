/*
 * Writes a model as JSON straight to a stream, without building it in memory: the materials, then
 * the references level by level, then the coverings in pre-order. CheckGeneratorSettings must
 * accept the settings first. One Draws object is passed through all the writing, so the order of
 * the draws is part of the result: one draw more or less changes what follows it.
 */
#include "client/Generator.h"

#include <random>

#include "client/Model.h"

namespace matvisu {
namespace {

// The colour at place N is the material "mN". Adding one also changes which material each draw
// selects.
const char *const kPalette[] = {"#8c9399", "#c8ccd0", "#1e1e1e", "#b22222",
                                "#1f5fbf", "#e0b000", "#2e8b57", "#7b4a2b"};
constexpr std::uint32_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// Draws are made in a fixed order from a generator whose sequence the
// standard fixes, and turned into choices by plain arithmetic (the standard
// distributions differ between libraries).
class Draws {
public:
  Draws(std::uint32_t seed, double density) : _Engine(seed), _Density(density) {}
  // The engine gives 0 to 4294967295. Density 1 sets the limit at 4294967296, above every draw,
  // and density 0 sets it at 0, below none; 0.25 accepts draws under 1073741824.
  bool Chance() { return static_cast<double>(_Engine()) < _Density * 4294967296.0; }
  // Returned with its JSON quotes. A draw of 13 gives 13 % 8 = 5, so "m5".
  std::string Material() {
    return "\"m" + std::to_string(_Engine() % kPaletteSize) + "\"";
  }

private:
  std::mt19937 _Engine;
  double _Density;
};

std::string ReferenceName(std::size_t level, std::size_t index) {
  return level == 0 ? "product"
                    : "L" + std::to_string(level) + "." + std::to_string(index);
}

void WriteReference(const GeneratorSettings &settings, std::size_t level,
                    std::size_t index, Draws &draws, bool last, std::ostream &out) {
  out << "    \"" << ReferenceName(level, index) << "\": {";
  // One draw decides on the core, and a second picks its material only when there is one.
  const bool core = draws.Chance();
  if (core)
    out << "\"core\": " << draws.Material();
  // References of the last level get no instances, which makes them parts.
  if (level < settings.depth) {
    out << (core ? ", " : "") << "\"instances\": {";
    for (std::size_t son = 0; son < settings.fanout; ++son)
      out << (son ? ", " : "") << "\"i" << son << "\": \""
          << ReferenceName(level + 1, son) << "\"";
    out << "}";
  }
  out << "}" << (last ? "\n" : ",\n");
}

// Pre-order over the occurrences below `path`; `first` tracks the commas.
void WriteCoverings(const GeneratorSettings &settings, const std::string &path,
                    std::size_t level, Draws &draws, bool &first, std::ostream &out) {
  // Each occurrence takes its draws before those of its subtree. The root has no covering, and its
  // sons have paths such as "i0", theirs "i0/i1".
  for (std::size_t son = 0; son < settings.fanout && level < settings.depth; ++son) {
    const std::string sonPath =
        (path.empty() ? "" : path + "/") + "i" + std::to_string(son);
    if (draws.Chance()) {
      out << (first ? "\n" : ",\n") << "    {\"path\": \"" << sonPath
          << "\", \"material\": " << draws.Material() << "}";
      first = false;
    }
    WriteCoverings(settings, sonPath, level + 1, draws, first, out);
  }
}

} // namespace

bool CheckGeneratorSettings(const GeneratorSettings &settings, std::string &error) {
  // Must precede the count below, which divides by the fanout.
  if (settings.fanout < 1) {
    error = "--fanout must be at least 1";
    return false;
  }
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(settings.density >= 0.0 && settings.density <= 1.0)) {
    error = "--density must be between 0 and 1";
    return false;
  }
  if (settings.depth > kMaxDepth) {
    error = "--depth must be at most " + std::to_string(kMaxDepth);
    return false;
  }
  std::size_t levelCount = 1;
  std::size_t total = 1;
  for (std::size_t level = 1; level <= settings.depth; ++level) {
    // Dividing first keeps the product within the limit, so it cannot overflow in the second test.
    // Depth 3 and fanout 4 add 4, 16 and 64 to the root: 85 occurrences.
    if (levelCount > kMaxOccurrences / settings.fanout ||
        total + levelCount * settings.fanout > kMaxOccurrences) {
      error = "--depth " + std::to_string(settings.depth) + " --fanout " +
              std::to_string(settings.fanout) + " makes more than " +
              std::to_string(kMaxOccurrences) + " occurrences";
      return false;
    }
    levelCount *= settings.fanout;
    total += levelCount;
  }
  return true;
}

void WriteGeneratedModel(const GeneratorSettings &settings, std::ostream &out) {
  Draws draws(settings.seed, settings.density);
  out << "{\n  \"root\": \"product\",\n  \"materials\": {\n";
  for (std::uint32_t index = 0; index < kPaletteSize; ++index)
    out << "    \"m" << index << "\": \"" << kPalette[index] << "\""
        << (index + 1 < kPaletteSize ? ",\n" : "\n");
  out << "  },\n  \"references\": {\n";
  WriteReference(settings, 0, 0, draws, settings.depth == 0, out);
  // Each level has `fanout` references, however many occurrences share them: depth 3 and fanout 4
  // give 13 with the root.
  for (std::size_t level = 1; level <= settings.depth; ++level)
    for (std::size_t index = 0; index < settings.fanout; ++index)
      WriteReference(settings, level, index, draws,
                     level == settings.depth && index + 1 == settings.fanout, out);
  out << "  },\n  \"coverings\": [";
  bool first = true;
  WriteCoverings(settings, "", 0, draws, first, out);
  // Without any covering the bracket closes at once, as "[]".
  out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace matvisu
