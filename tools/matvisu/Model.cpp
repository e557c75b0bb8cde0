/*
 * Translates between instance paths, which are lists of indices, and text made of instance names.
 * Every walk starts at the root reference and moves to the reference that the chosen instance
 * names. Only FindOccurrence checks its input; the others index directly, so their paths must fit
 * this model.
 */
#include "Model.h"

namespace matvisu {

std::size_t Model::ReferenceAt(const InstancePath &path) const {
  std::size_t reference = root;
  for (std::size_t index : path)
    reference = references[reference].instances[index].reference;
  return reference;
}

std::string Model::PathText(const InstancePath &path) const {
  std::string text;
  std::size_t reference = root;
  for (std::size_t index : path) {
    const Instance &instance = references[reference].instances[index];
    if (!text.empty())
      text += '/';
    text += instance.name;
    reference = instance.reference;
  }
  return text;
}

std::string Model::OccurrenceName(const InstancePath &path) const {
  if (path.empty())
    return references[root].name;
  InstancePath father(path.begin(), path.end() - 1);
  return references[ReferenceAt(father)].instances[path.back()].name;
}

bool Model::FindOccurrence(const std::string &text, InstancePath &path,
                           std::string &error) const {
  path.clear();
  std::size_t reference = root;
  // One leading slash is skipped, so "" and "/" both give the empty path, the root.
  std::size_t start = (!text.empty() && text[0] == '/') ? 1 : 0;
  while (start < text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string name = text.substr(start, end - start);
    const std::vector<Instance> &instances = references[reference].instances;
    std::size_t index = 0;
    while (index < instances.size() && instances[index].name != name)
      ++index;
    if (index == instances.size()) {
      error = "no instance \"" + name + "\" in reference \"" +
              references[reference].name + "\"";
      // The path keeps the indices matched before the unknown name.
      return false;
    }
    path.push_back(index);
    reference = instances[index].reference;
    // Moving past the slash also ends the loop after the last name, and lets "a/" mean the same as
    // "a".
    start = end + 1;
  }
  return true;
}

} // namespace matvisu
