// Synthetic product models of any size, for benchmarks: the same JSON form
// the loader reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace matvisu {

/// The shape of a generated model. Level 0 is the root reference
/// "product"; each of levels 1..depth has `fanout` references "L<level>.<k>"
/// (those of the last level are parts), and every assembly instances each
/// reference of the next level once, as "i<k>". So there are
/// 1 + fanout + ... + fanout^depth occurrences, and every reference below
/// the root is shared by fanout^(level-1) occurrences.
///
/// `density` (0 to 1) is both the share of references that carry a core and
/// the share of occurrences below the root that carry a covering, drawn one
/// by one from `seed`: the same settings give the same model on every
/// platform. Materials come from a fixed palette of eight.
struct GeneratorSettings {
  std::size_t depth = 3;
  std::size_t fanout = 4;
  double density = 0.1;
  std::uint32_t seed = 1;
};

/// False, with one line in `error`, when the settings are out of range or
/// make a model the loader would refuse (too many occurrences, too deep).
bool CheckGeneratorSettings(const GeneratorSettings &settings, std::string &error);

/// Writes the model of settings that passed CheckGeneratorSettings.
void WriteGeneratedModel(const GeneratorSettings &settings, std::ostream &out);

} // namespace matvisu
