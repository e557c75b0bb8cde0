/*
 * Names are made in two passes over the namings: the first builds each new name beside the one the
 * earlier numbering gave, the second keeps that earlier name as an alias where it still means one
 * reference.
 */
#include "step/ReferenceNaming.h"

#include <unordered_map>

#include "step/UniqueNames.h"

namespace matvisu {

void NameReferences(const std::vector<ReferenceNaming> &namings, Model &model) {
  std::unordered_map<std::string, std::size_t> labelNames; // -> references bearing it
  for (const ReferenceNaming &naming : namings)
    if (naming.joint == '/')
      ++labelNames[naming.name];
  UniqueNames names, numbered;
  std::vector<std::string> earlier(namings.size()), bare(namings.size());
  std::unordered_map<std::string, std::size_t> bareCount;
  for (std::size_t reference = 0; reference < namings.size(); ++reference) {
    const ReferenceNaming &naming = namings[reference];
    const bool used = naming.user != kNoUser;
    std::string name = naming.name.empty() ? "unnamed" : naming.name;
    if (naming.joint == ' ' && used) {
      // A user's entries are read here, so it must stand before its reference in `namings`.
      bare[reference] = bare[naming.user] + " " + name;
      earlier[reference] = numbered.Take(earlier[naming.user] + " " + name);
      name = model.references[naming.user].name + " " + name;
    } else {
      bare[reference] = name;
      earlier[reference] = numbered.Take(name);
      if (used && labelNames[naming.name] > 1)
        name = model.references[naming.user].name + "/" + name;
    }
    ++bareCount[bare[reference]];
    model.references[reference].name = names.Take(name);
  }
  for (std::size_t reference = 0; reference < namings.size(); ++reference) {
    const std::string &alias = earlier[reference];
    // Two labels "Bolt" used by "Frame" and "Door" become "Frame/Bolt" and "Door/Bolt"; the alias
    // "Bolt" is dropped, being the bare name of both, while "Bolt (2)" is kept.
    auto alike = bareCount.find(alias);
    const bool unambiguous =
        alike == bareCount.end() || (alias == bare[reference] && alike->second == 1);
    if (alias != model.references[reference].name && !names.Has(alias) && unambiguous)
      model.references[reference].aliases.push_back(alias);
  }
}

} // namespace matvisu
