/*
 * Walks the product model along paths of instances and turns paths to text and back. A walk starts
 * at the root reference and, at each step, takes the instance at that index and moves on to the
 * reference it names. Both forms of FindOccurrence share ResolvePath and differ only in how a name
 * is looked up: by a plain search, or through an InstanceIndex that the caller keeps between
 * calls. The look-ups of instances report a missing name as the count of instances.
 */
#include "client/Model.h"

#include <algorithm>
#include <cctype>

#include "client/TerminalText.h"

namespace matvisu {

// The indices are not checked: `path` must come from this model as it stands now. An edit that
// removes or moves instances makes older paths name other occurrences, or none.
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
  return text.empty() ? "/" : text;
}

std::string PathKey(const InstancePath &path) {
  std::string key;
  for (std::size_t index : path)
    key += (key.empty() ? "" : "/") + std::to_string(index);
  return key;
}

const std::string &Model::OccurrenceName(const InstancePath &path) const {
  if (path.empty())
    return references[root].name;
  // The walk stops one step short of the end, because an instance's name is kept in its father's
  // list. For the path {1, 0} it takes instance 1 of the root, then reads the name of instance 0
  // there.
  std::size_t father = root;
  for (auto index = path.begin(); index + 1 != path.end(); ++index)
    father = references[father].instances[*index].reference;
  return references[father].instances[path.back()].name;
}

const std::vector<std::string> &SubObjectKinds() {
  static const std::vector<std::string> kinds{"compound", "compsolid", "solid",
                                              "shell",    "face",      "wire",
                                              "edge",     "vertex",    "rest"};
  return kinds;
}

bool Model::IsPart(std::size_t reference) const {
  const std::vector<Instance> &instances = references[reference].instances;
  // The first instance speaks for all of them, since a reference does not mix sub-objects with
  // other instances. Code that adds instances has to keep that rule, or the answer here depends on
  // their order.
  return !references[reference].IsSubObject() &&
         (instances.empty() || references[instances.front().reference].IsSubObject());
}

bool Model::IsAssembly(std::size_t reference) const {
  return !references[reference].IsSubObject() && !IsPart(reference);
}

bool Model::HasSubObjects(std::size_t reference) const {
  return !references[reference].IsLeaf() && IsPart(reference);
}

std::string Model::KindOf(std::size_t reference) const {
  if (references[reference].IsSubObject())
    return references[reference].kind;
  return IsPart(reference) ? "part" : "assembly";
}

bool Model::IsHidden(const InstancePath &path) const {
  std::size_t reference = root;
  for (std::size_t index : path) {
    const Instance &instance = references[reference].instances[index];
    if (instance.hidden)
      return true;
    reference = instance.reference;
  }
  return false;
}

namespace {

// Below this many instances a reference is searched rather than indexed.
constexpr std::size_t kIndexedInstances = 16;

std::size_t SearchInstance(const std::vector<Instance> &instances,
                           std::string_view name) {
  std::size_t index = 0;
  while (index < instances.size() && instances[index].name != name)
    ++index;
  return index;
}

// The hidden occurrence that `name` names as reports print it, "NAME
// (hidden)" (`belowHidden`: its father is hidden), `find(NAME)` giving the
// position of NAME; instances.size() for none.
template <class Find>
std::size_t FindMarkedHidden(const std::vector<Instance> &instances,
                             std::string_view name, bool belowHidden, Find find) {
  const std::string_view mark(kHiddenMark);
  // The name must be longer than the mark, so the mark alone does not count as an unnamed hidden
  // instance.
  if (name.size() <= mark.size() || name.substr(name.size() - mark.size()) != mark)
    return instances.size();
  const std::size_t index = find(name.substr(0, name.size() - mark.size()));
  // A marked name is accepted only where a report would print the mark. An instance that is
  // displayed is not found under it.
  return index < instances.size() && (belowHidden || instances[index].hidden)
             ? index
             : instances.size();
}

// Resolves `text` as FindOccurrence says, `find(reference, name)` giving the
// position of an instance, or the count of instances for none.
template <class Find>
bool ResolvePath(const Model &model, const std::string &text, InstancePath &path,
                 std::string &error, Find find) {
  path.clear();
  // A trailing '/' ends the loop as the end of the text does.
  std::size_t start = !text.empty() && text.front() == '/' ? 1 : 0;
  std::size_t reference = model.root;
  bool hidden = false;
  // For "/a/b/" of 5 characters, start goes 1, 3, 5 and the loop ends with a and b read. For "//"
  // it begins at 1, finds the second '/' at once and gets an empty name, which is refused below.
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name(text.data() + start, end - start);
    const std::vector<Instance> &instances = model.references[reference].instances;
    // The name is tried as written first, so an instance whose real name ends in the mark is found
    // before a hidden one of the shorter name.
    std::size_t index = find(reference, name);
    if (index == instances.size())
      index = FindMarkedHidden(instances, name, hidden, [&](std::string_view unmarked) {
        return find(reference, unmarked);
      });
    if (index == instances.size()) {
      error = name.empty()
                  ? "an empty instance name (two '/' in a row)"
                  : "no instance " + Quoted(std::string(name)) + " in reference " +
                        Quoted(model.references[reference].name);
      return false;
    }
    path.push_back(index);
    hidden = hidden || instances[index].hidden;
    reference = instances[index].reference;
    start = end + 1;
  }
  return true;
}

} // namespace

std::size_t InstanceIndex::Find(const Model &model, std::size_t reference,
                                std::string_view name) {
  const std::vector<Instance> &instances = model.references[reference].instances;
  if (instances.size() < kIndexedInstances)
    return SearchInstance(instances, name);
  auto nameOf = [&](std::size_t index) -> std::string_view {
    return instances[index].name;
  };
  // The names are indexed on the first look-up in this reference and not again. Instances added,
  // removed or renamed afterwards are not seen, so an index must not outlive an edit of the model.
  auto [byName, made] = _ByReference.try_emplace(reference);
  if (made)
    for (std::size_t index = 0; index < instances.size(); ++index)
      byName->second.Insert(instances[index].name, index, nameOf);
  const std::size_t found = byName->second.Find(name, nameOf);
  return found == NameIndex::npos ? instances.size() : found;
}

bool Model::FindOccurrence(const std::string &text, InstancePath &path,
                           std::string &error) const {
  return ResolvePath(*this, text, path, error,
                     [&](std::size_t reference, std::string_view name) {
                       return SearchInstance(references[reference].instances, name);
                     });
}

bool Model::FindOccurrence(const std::string &text, InstancePath &path,
                           std::string &error, InstanceIndex &index) const {
  return ResolvePath(*this, text, path, error,
                     [&](std::size_t reference, std::string_view name) {
                       return index.Find(*this, reference, name);
                     });
}

std::optional<std::size_t> Model::FindMaterial(const std::string &name) const {
  for (std::size_t index = 0; index < materials.size(); ++index)
    if (materials[index].name == name)
      return index;
  return std::nullopt;
}

bool ParseColour(const std::string &text, std::uint32_t &rgb) {
  // With the length and the six hexadecimal digits checked here, std::stoul below can neither
  // throw nor overflow 32 bits. "#FF8000" gives 0xff8000. On failure `rgb` keeps the value it had.
  if (text.size() != 7 || text[0] != '#' ||
      !std::all_of(text.begin() + 1, text.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  rgb = static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  return true;
}

} // namespace matvisu
