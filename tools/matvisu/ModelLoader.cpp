/*
 * Turns JSON text into a checked Model, or into a one-line error. The text is parsed first, then a
 * Loader resolves names to indices, rules out cycles, limits the size and finally resolves the
 * covering paths. These steps share the Loader's name maps and its post-order list, so each relies
 * on the ones before it. LoadModelFile adds the reading of the file and puts its name in front of
 * errors.
 */
#include "ModelLoader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace matvisu {
namespace {

// Ordered, so that instances keep the order in which the file lists them.
using Json = nlohmann::ordered_json;

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// Parses `text`, refusing duplicate keys, which a JSON object would
// otherwise silently collapse into one (losing an instance, say).
bool ParseJson(const std::string &text, Json &json, std::string &error) {
  // One set per open object, innermost last, so the same key may appear in different objects but
  // not twice in one.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::string duplicate;
  auto watchKeys = [&](int, Json::parse_event_t event, Json &parsed) {
    if (event == Json::parse_event_t::object_start)
      keysOfOpenObjects.emplace_back();
    else if (event == Json::parse_event_t::object_end)
      keysOfOpenObjects.pop_back();
    else if (event == Json::parse_event_t::key && duplicate.empty() &&
             !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second)
      duplicate = parsed.get<std::string>();
    // Keeps every value, even after a duplicate; the duplicate is reported once parsing ends, so a
    // syntax error takes precedence.
    return true;
  };
  try {
    json = Json::parse(text, watchKeys);
  } catch (const Json::parse_error &failure) {
    // "[json.exception.parse_error.101] parse error at line L, column C: ..."
    const std::string message = failure.what();
    const std::size_t at = message.find(" at ");
    error = "malformed JSON" +
            (at == std::string::npos ? ": " + message : message.substr(at));
    return false;
  }
  if (!duplicate.empty()) {
    error = "duplicate key " + Quoted(duplicate) + " in one object";
    return false;
  }
  return true;
}

// Accepts exactly '#' and six hex digits, so the conversion below cannot throw and the result fits
// in 24 bits: "#1f5fbf" gives 0x1f5fbf. On failure rgb is left as it was.
bool ParseColour(const std::string &text, std::uint32_t &rgb) {
  if (text.size() != 7 || text[0] != '#' ||
      !std::all_of(text.begin() + 1, text.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  rgb = static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  return true;
}

// Fills a Model from parsed JSON; the first problem found stops it.
class Loader {
public:
  // The order matters. Cores need the material names, the root needs the reference names, and
  // CheckSize needs the post-order that the cycle check records. Coverings come last because their
  // paths are followed through the finished references. The maps and the list are not cleared, so
  // use a fresh Loader for each model.
  bool Load(const Json &json, Model &model) {
    return CheckObject(json, "the top level",
                       {"root", "materials", "references", "coverings"}) &&
           LoadMaterials(json, model) && LoadReferences(json, model) &&
           LoadRoot(json, model) && CheckNoReferenceContainsItself(model) &&
           CheckSize(model) && LoadCoverings(json, model);
  }

  std::string error;

private:
  // Returns false so that a check can record its message and give up in one return statement.
  bool Fail(std::string what) {
    error = std::move(what);
    return false;
  }

  // `json` is an object whose keys are all among `allowed`: a misspelt key
  // would otherwise be ignored without a word.
  bool CheckObject(const Json &json, const std::string &where,
                   std::initializer_list<const char *> allowed) {
    if (!json.is_object())
      return Fail(where + " must be an object");
    for (const auto &item : json.items())
      if (std::none_of(allowed.begin(), allowed.end(),
                       [&](const char *key) { return item.key() == key; })) {
        std::string expected;
        for (const char *key : allowed)
          expected += (expected.empty() ? "" : ", ") + std::string(key);
        return Fail(where + ": unknown key " + Quoted(item.key()) + " (expected " +
                    expected + ")");
      }
    return true;
  }

  // Looks up the name held in a JSON string and sets the index only on success. A null value,
  // which stands for an absent key in LoadCoverings, is refused as not being a string.
  bool FindName(const std::map<std::string, std::size_t> &names, const Json &json,
                const std::string &where, const char *what, std::size_t &index) {
    if (!json.is_string())
      return Fail(where + " must be a string naming a " + what);
    auto found = names.find(json.get<std::string>());
    if (found == names.end())
      return Fail(where + ": unknown " + what + " " + Quoted(json.get<std::string>()));
    index = found->second;
    return true;
  }

  // Materials may be left out, but then any core or covering that names one fails.
  bool LoadMaterials(const Json &json, Model &model) {
    if (!json.contains("materials"))
      return true;
    const Json &materials = json["materials"];
    if (!materials.is_object())
      return Fail("\"materials\" must be an object of name: \"#rrggbb\"");
    for (const auto &item : materials.items()) {
      Material material{item.key(), 0};
      if (!item.value().is_string() ||
          !ParseColour(item.value().get<std::string>(), material.rgb))
        return Fail("material " + Quoted(item.key()) + " must be a colour \"#rrggbb\"");
      // The size before the push is the index the new material is about to get.
      _Materials[material.name] = model.materials.size();
      model.materials.push_back(material);
    }
    return true;
  }

  // Two passes: names first, so that an instance may name a reference that
  // the file describes further down.
  bool LoadReferences(const Json &json, Model &model) {
    if (!json.contains("references") || !json["references"].is_object())
      return Fail("\"references\" must be an object of name: reference");
    for (const auto &item : json["references"].items()) {
      _References[item.key()] = model.references.size();
      model.references.push_back(Reference{item.key(), std::nullopt, {}});
    }
    // Both passes visit the items in the same order and keys are unique, so counting along pairs
    // each item with the entry made for it above.
    std::size_t index = 0;
    for (const auto &item : json["references"].items())
      if (!LoadReference(item.value(), model.references[index++]))
        return false;
    return true;
  }

  bool LoadReference(const Json &json, Reference &reference) {
    const std::string where = "reference " + Quoted(reference.name);
    if (!CheckObject(json, where, {"core", "instances"}))
      return false;
    if (json.contains("core")) {
      std::size_t material = 0;
      if (!FindName(_Materials, json["core"], where + ", core", "material", material))
        return false;
      reference.core = material;
    }
    if (!json.contains("instances"))
      return true;
    if (!json["instances"].is_object())
      return Fail(where + ": \"instances\" must be an object of name: reference");
    for (const auto &item : json["instances"].items()) {
      const std::string &name = item.key();
      // Paths are split at '/', so such a name could not be reached by a covering path.
      if (name.empty() || name.find('/') != std::string::npos)
        return Fail(where + ": instance name " + Quoted(name) +
                    " must be non-empty and without '/'");
      // The 0 is a placeholder that FindName replaces before the instance is stored.
      Instance instance{name, 0};
      if (!FindName(_References, item.value(), where + ", instance " + Quoted(name),
                    "reference", instance.reference))
        return false;
      reference.instances.push_back(instance);
    }
    return true;
  }

  bool LoadRoot(const Json &json, Model &model) {
    if (!json.contains("root"))
      return Fail("\"root\" is missing: it names the reference at the top");
    return FindName(_References, json["root"], "root", "reference", model.root);
  }

  // Every reference, used or not, is walked depth first; meeting a
  // reference that is still open means it contains itself. Iterative, so a
  // long chain cannot exhaust the stack.
  bool CheckNoReferenceContainsItself(const Model &model) {
    // New is not yet visited, Open is on the current chain, and Done has had everything below it
    // walked.
    enum class Mark { New, Open, Done };
    std::vector<Mark> marks(model.references.size(), Mark::New);
    for (std::size_t start = 0; start < model.references.size(); ++start) {
      if (marks[start] != Mark::New)
        continue;
      // Each entry pairs a reference with the index of its next instance to visit; the entries
      // from first to last form the current chain.
      std::vector<std::pair<std::size_t, std::size_t>> open{{start, 0}}; // next son
      marks[start] = Mark::Open;
      while (!open.empty()) {
        const std::size_t reference = open.back().first;
        const std::vector<Instance> &instances = model.references[reference].instances;
        if (open.back().second == instances.size()) {
          marks[reference] = Mark::Done;
          // A reference is recorded only after all its sons, the order CheckSize depends on.
          _PostOrder.push_back(reference);
          open.pop_back();
          continue;
        }
        // The index is advanced before the push below, which may move the entries, so the walk
        // resumes at the following instance.
        const std::size_t son = instances[open.back().second++].reference;
        if (marks[son] == Mark::Open)
          return FailWithChain(model, open, son);
        // A son that is Done is skipped: references shared by many instances are walked once, and
        // sharing is not a cycle.
        if (marks[son] == Mark::New) {
          marks[son] = Mark::Open;
          open.emplace_back(son, 0);
        }
      }
    }
    return true;
  }

  bool FailWithChain(const Model &model,
                     const std::vector<std::pair<std::size_t, std::size_t>> &open,
                     std::size_t repeated) {
    std::string chain;
    // Leaves out what merely leads to the cycle: with A > B > C open and C containing B, the chain
    // reads "B > C > B".
    auto first = std::find_if(open.begin(), open.end(),
                              [&](const auto &entry) { return entry.first == repeated; });
    for (auto entry = first; entry != open.end(); ++entry)
      chain += model.references[entry->first].name + " > ";
    const std::string &name = model.references[repeated].name;
    return Fail("reference " + Quoted(name) + " contains itself: " + chain + name);
  }

  // Occurrence counts and depths, sons before fathers (post-order); counts
  // saturate just above the limit.
  bool CheckSize(const Model &model) {
    std::vector<std::size_t> count(model.references.size(), 0);
    std::vector<std::size_t> depth(model.references.size(), 0);
    for (std::size_t reference : _PostOrder) {
      count[reference] = 1;
      for (const Instance &instance : model.references[reference].instances) {
        // A reference counts itself plus the full count of each instance, so a root holding one
        // leaf twice counts 1 + 1 + 1 = 3. Without the cap, a chain in which each reference holds
        // the next twice would double at every level and could overflow.
        count[reference] =
            std::min(count[reference] + count[instance.reference], kMaxOccurrences + 1);
        // A leaf has depth 0, so depth counts the steps from a reference down to its deepest
        // occurrence.
        depth[reference] = std::max(depth[reference], depth[instance.reference] + 1);
      }
    }
    // Only the root's totals are tested; a reference that the root does not reach may exceed the
    // limits.
    if (count[model.root] > kMaxOccurrences)
      return Fail("the model has more than " + std::to_string(kMaxOccurrences) +
                  " occurrences");
    if (depth[model.root] > kMaxDepth)
      return Fail("the model is deeper than " + std::to_string(kMaxDepth) + " levels");
    return true;
  }

  bool LoadCoverings(const Json &json, Model &model) {
    if (!json.contains("coverings"))
      return true;
    if (!json["coverings"].is_array())
      return Fail("\"coverings\" must be an array of {\"path\", \"material\"}");
    // Coverings have no names, so messages number them from 1.
    std::size_t number = 0;
    for (const Json &item : json["coverings"]) {
      const std::string where = "covering " + std::to_string(++number);
      Covering covering;
      // CheckObject must come first, because value() throws on anything but an object. A missing
      // material becomes null, which FindName rejects.
      if (!CheckObject(item, where, {"path", "material"}) ||
          !LoadCoveringPath(item, model, where, covering.path) ||
          !FindName(_Materials, item.value("material", Json()), where + ", material",
                    "material", covering.material))
        return false;
      // Coverings are kept in file order, including several for the same path.
      model.coverings.push_back(covering);
    }
    return true;
  }

  bool LoadCoveringPath(const Json &json, const Model &model, const std::string &where,
                        InstancePath &path) {
    if (!json.contains("path") || !json["path"].is_string())
      return Fail(where + ": \"path\" must be a string of instance names joined by '/'");
    const std::string text = json["path"].get<std::string>();
    std::string missing;
    if (!model.FindOccurrence(text, path, missing))
      return Fail(where + ", path " + Quoted(text) + ": " + missing);
    // Both "" and "/" arrive here as an empty path.
    if (path.empty())
      return Fail(where + ": the path names the root, which takes a core instead");
    return true;
  }

  // Names to indices in the model's materials and, below, its references.
  std::map<std::string, std::size_t> _Materials;
  std::map<std::string, std::size_t> _References;
  std::vector<std::size_t> _PostOrder;
};

// The whole file, or false with errno set. Plain stdio: a directory, say,
// fails on its first read and is reported like any other unreadable file.
bool ReadFile(const std::string &fileName, std::string &text) {
  std::FILE *file = std::fopen(fileName.c_str(), "rb");
  if (!file)
    return false;
  char buffer[65536];
  std::size_t count = 0;
  // A count of zero means either the end of the file or an error, which ferror tells apart
  // afterwards.
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, count);
  const bool failed = std::ferror(file) != 0;
  // Closing the file may change errno, and the caller builds its message from it.
  const int readError = errno;
  std::fclose(file);
  errno = readError;
  return !failed;
}

} // namespace

// The model becomes visible to the caller only when every check has passed; on failure the partly
// filled one is discarded.
std::shared_ptr<const Model> LoadModel(const std::string &text, std::string &error) {
  Json json;
  if (!ParseJson(text, json, error))
    return nullptr;
  auto model = std::make_shared<Model>();
  Loader loader;
  if (!loader.Load(json, *model)) {
    error = loader.error;
    return nullptr;
  }
  return model;
}

std::shared_ptr<const Model> LoadModelFile(const std::string &fileName,
                                           std::string &error) {
  std::string text;
  if (!ReadFile(fileName, text)) {
    error = fileName + ": cannot read: " + std::strerror(errno);
    return nullptr;
  }
  auto model = LoadModel(text, error);
  // LoadModel knows nothing of files, so the name is added here.
  if (!model)
    error = fileName + ": " + error;
  return model;
}

} // namespace matvisu
