/*
 * Carries a StepEntityMap between processes as whitespace-separated numbers. The writer puts a
 * count before each list and the parser sizes that list from it, so both must keep the same order
 * of fields. The `file` index is not part of the text.
 */
#include "step/StepEntityMap.h"

#include <sstream>

namespace matvisu {

// One line per reference, "part definition context placement count items...
// instances", then a line per instance, "use assembly definition holds".
std::string StepEntityMapText(const StepEntityMap &map) {
  std::ostringstream text;
  text << map.references.size() << '\n';
  for (std::size_t at = 0; at < map.references.size(); ++at) {
    const StepEntityMap::OfReference &reference = map.references[at];
    // Flags are written as 1 or 0. A part with definition 12, context 5, placement 9, items 31 and
    // 32 and one instance gives "1 12 5 9 2 31 32 1".
    text << reference.part << ' ' << reference.definition << ' ' << reference.context
         << ' ' << reference.placement << ' ' << reference.items.size();
    for (const int item : reference.items)
      text << ' ' << item;
    text << ' ' << map.instances[at].size() << '\n';
    for (const StepEntityMap::OfInstance &instance : map.instances[at])
      text << instance.use << ' ' << instance.assembly << ' ' << instance.definition
           << ' ' << instance.holdsPartColour << '\n';
  }
  return text.str();
}

// Replaces both lists of `map`, which may be left partly filled when this returns false.
bool ParseStepEntityMap(std::string_view text, StepEntityMap &map) {
  std::istringstream in{std::string(text)};
  std::size_t references = 0;
  if (!(in >> references))
    return false;
  map.references.assign(references, {});
  map.instances.assign(references, {});
  for (std::size_t at = 0; at < references; ++at) {
    StepEntityMap::OfReference &reference = map.references[at];
    std::size_t items = 0, instances = 0;
    if (!(in >> reference.part >> reference.definition >> reference.context >>
          reference.placement >> items))
      return false;
    reference.items.resize(items);
    for (int &item : reference.items)
      in >> item;
    in >> instances;
    map.instances[at].resize(instances);
    for (StepEntityMap::OfInstance &instance : map.instances[at])
      in >> instance.use >> instance.assembly >> instance.definition >>
          instance.holdsPartColour;
  }
  // A failed read makes the later ones fail too, so this one test covers the unchecked reads
  // above.
  return static_cast<bool>(in);
}

} // namespace matvisu
