/*
 * Turns JSON text into a read-only Model, or a null pointer and a message saying what is wrong.
 * The entry points take an open stream, a string or a file name; each ends in the same parse,
 * followed by one pass of a fresh Loader that fills the model stage by stage. Names in the JSON
 * become positions in the model's vectors, looked up through indexes that the early stages fill
 * and the later ones query. The instance graph is then checked for cycles and for size before any
 * covering path is followed. A model that fails at any stage is dropped whole, so a caller gets no
 * half-filled one.
 */
#include "client/ModelLoader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_set>

#include <sys/stat.h>

#include "client/JsonText.h"
#include "client/NameIndex.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

// Fills a Model from parsed JSON; the first problem found stops it.
class Loader {
public:
  // The order matters, and && keeps it. Materials precede references because cores name them; the
  // sub-object check needs the kind of every reference; the size check needs the root's position
  // and the post-order left by the cycle check. Coverings come last because their paths run
  // through instances from the root. Indexes and post-order are not cleared at the start, so a
  // Loader serves for one call.
  bool Load(const Json &json, Model &model) {
    return CheckObject(json, [] { return std::string("the top level"); },
                       {"root", "materials", "references", "coverings"}) &&
           LoadMaterials(json, model) && LoadReferences(json, model) &&
           CheckSubObjectsInParts(model) && LoadRoot(json, model) &&
           CheckNoReferenceContainsItself(model) && CheckSize(model) &&
           LoadCoverings(json, model);
  }

  // Meaningful only after Load has returned false.
  std::string error;

private:
  // Returns false so that a check can record its message and give up in one statement; since
  // callers pass the false straight up, the first message is the one that stays.
  bool Fail(std::string what) {
    error = std::move(what);
    return false;
  }

  // `json` is an object whose keys are all among `allowed`: a misspelt key
  // would otherwise be ignored without a word. `where()` names it, for an
  // error only: most objects have none.
  template <class Where>
  bool CheckObject(const Json &json, Where where,
                   std::initializer_list<const char *> allowed) {
    if (!json.is_object())
      return Fail(where() + " must be an object");
    for (const auto &item : json.items())
      if (std::none_of(allowed.begin(), allowed.end(),
                       [&](const char *key) { return item.key() == key; })) {
        std::string expected;
        for (const char *key : allowed)
          expected += (expected.empty() ? "" : ", ") + std::string(key);
        return Fail(where() + ": unknown key " + Quoted(item.key()) + " (expected " +
                    expected + ")");
      }
    return true;
  }

  // `json` names one of `named` (materials or references), indexed by
  // `names`: its position goes to `index`.
  template <class Named, class Where>
  bool FindName(const NameIndex &names, const std::vector<Named> &named, const Json &json,
                Where where, const char *what, std::size_t &index) {
    // A missing member reaches this point as JSON null from some callers, so absence and a wrong
    // type share this message.
    if (!json.is_string())
      return Fail(where() + " must be a string naming a " + what);
    const std::string &name = json.get_ref<const std::string &>();
    // On an unknown name `index` is left at npos, so a caller must not use it after a false
    // result.
    index = names.Find(name, NameOf(named));
    if (index == NameIndex::npos)
      return Fail(where() + ": unknown " + what + " " + Quoted(name));
    return true;
  }

  // The member `key` of object `json`, or null when it has none.
  static const Json &Member(const Json &json, const char *key) {
    // Static because a reference to it is returned: a local null would be gone before the caller
    // read it.
    static const Json none;
    auto found = json.find(key);
    return found == json.end() ? none : *found;
  }

  // Lets the index read the name at a position. The accessor holds the vector by reference, so it
  // follows the vector as it grows, but a view it returned may dangle after the next push_back;
  // hence a new accessor is made for each call instead of one being kept.
  template <class Named> static auto NameOf(const std::vector<Named> &named) {
    return [&named](std::size_t position) -> std::string_view {
      return named[position].name;
    };
  }

  bool LoadMaterials(const Json &json, Model &model) {
    // Materials are optional, but a core or covering that names one then fails as unknown. The
    // contains test also guards the line below: operator[] on a const object requires the key to
    // exist.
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
      // Added before it is indexed, so that the position handed to Insert already has a name to
      // read.
      model.materials.push_back(material);
      _Materials.Insert(material.name, model.materials.size() - 1,
                        NameOf(model.materials));
    }
    return true;
  }

  // Two passes: names first, so that an instance may name a reference that
  // the file describes further down.
  bool LoadReferences(const Json &json, Model &model) {
    if (!json.contains("references") || !json["references"].is_object())
      return Fail("\"references\" must be an object of name: reference");
    model.references.reserve(json["references"].size());
    for (const auto &item : json["references"].items()) {
      // Only the name is known in this pass; core, kind, aliases and instances are filled in by
      // LoadReference.
      model.references.push_back(Reference{item.key(), std::nullopt, {}});
      _References.Insert(item.key(), model.references.size() - 1,
                         NameOf(model.references));
    }
    // Pairs each item with the entry made for it above: both loops walk the same unchanged object,
    // so the third item is again position 2.
    std::size_t index = 0;
    for (const auto &item : json["references"].items())
      if (!LoadReference(item.value(), model, index++))
        return false;
    return true;
  }

  bool LoadReference(const Json &json, Model &model, std::size_t index) {
    // This reference stays valid throughout because the second pass adds nothing to the vector;
    // `where` relies on it too.
    Reference &reference = model.references[index];
    auto where = [&] { return "reference " + Quoted(reference.name); };
    if (!CheckObject(json, where, {"kind", "core", "instances", "aliases"}))
      return false;
    // The kind must be loaded before the instances, as the test for a sub-object with instances
    // reads it.
    if (!LoadCore(json, model, where, reference.core) ||
        !LoadKind(json, where, reference.kind) || !LoadAliases(json, model, index))
      return false;
    if (!json.contains("instances"))
      return true;
    const Json &instances = json["instances"];
    if (!instances.is_object())
      return Fail(where() + ": \"instances\" must be an object of name: reference");
    // An empty "instances" object is accepted on a sub-object; only actual entries are refused.
    if (reference.IsSubObject() && !instances.empty())
      return Fail(where() + ": a " + reference.kind +
                  " is a piece of a part and has no instances");
    reference.instances.reserve(instances.size());
    for (const auto &item : instances.items()) {
      const std::string &name = item.key();
      // Covering paths join instance names with '/', so a name holding one, or an empty one, could
      // not be told apart in a path.
      if (name.empty() || name.find('/') != std::string::npos)
        return Fail(where() + ": instance name " + Quoted(name) +
                    " must be non-empty and without '/'");
      Instance instance{name, 0};
      if (!LoadInstance(
              item.value(), model, [&] { return where() + ", instance " + Quoted(name); },
              instance))
        return false;
      reference.instances.push_back(std::move(instance));
    }
    return true;
  }

  // The other names of reference `index`: each names it alone.
  bool LoadAliases(const Json &json, Model &model, std::size_t index) {
    if (!json.contains("aliases"))
      return true;
    const Json &aliases = json["aliases"];
    const std::string where = "reference " + Quoted(model.references[index].name);
    if (!aliases.is_array())
      return Fail(where + ": \"aliases\" must be an array of names");
    for (const Json &alias : aliases) {
      if (!alias.is_string() || alias.get<std::string>().empty())
        return Fail(where + ": an alias must be a non-empty name");
      const std::string &name = alias.get_ref<const std::string &>();
      // Every reference name was indexed in the first pass, so an alias clashes with a reference
      // described further down as well, and with its own reference's name. The set spans all
      // references, which catches one alias given to two of them. Aliases do not enter
      // _References: "root" and instances cannot use them to name a reference.
      if (_References.Find(name, NameOf(model.references)) != NameIndex::npos ||
          !_Aliases.insert(name).second)
        return Fail(where + ": alias " + Quoted(name) +
                    " names another reference, or is given twice");
      model.references[index].aliases.push_back(name);
    }
    return true;
  }

  // The sub-object kind of a reference, when it has one.
  template <class Where> bool LoadKind(const Json &json, Where where, std::string &kind) {
    // Without the key the kind keeps its initial value, and the reference is an ordinary one.
    if (!json.contains("kind"))
      return true;
    const std::vector<std::string> &kinds = SubObjectKinds();
    if (!json["kind"].is_string() ||
        std::find(kinds.begin(), kinds.end(), json["kind"].get<std::string>()) ==
            kinds.end()) {
      std::string known;
      for (const std::string &name : kinds)
        known += (known.empty() ? "" : ", ") + name;
      return Fail(where() + ": \"kind\" must be one of " + known);
    }
    kind = json["kind"].get<std::string>();
    return true;
  }

  // A reference instancing a sub-object is a part: it instances nothing
  // else, so that a part never holds another part.
  bool CheckSubObjectsInParts(const Model &model) {
    // Runs once all references are loaded, since an instance may point to one whose kind comes
    // later in the file. A reference passes when its instances are all sub-objects, all ordinary,
    // or absent: in each case at least one of the two searches reaches the end.
    for (const Reference &reference : model.references) {
      const auto isSubObject = [&](const Instance &instance) {
        return model.references[instance.reference].IsSubObject();
      };
      const auto sub = std::find_if(reference.instances.begin(),
                                    reference.instances.end(), isSubObject);
      const auto other = std::find_if_not(reference.instances.begin(),
                                          reference.instances.end(), isSubObject);
      if (sub != reference.instances.end() && other != reference.instances.end())
        return Fail("reference " + Quoted(reference.name) + ": instance " +
                    Quoted(sub->name) + " is a " + model.references[sub->reference].kind +
                    ", so " + Quoted(other->name) + " must be a piece of the part too");
    }
    return true;
  }

  // The material of the object's "core", when it has one.
  template <class Where>
  bool LoadCore(const Json &json, const Model &model, Where where,
                std::optional<std::size_t> &core) {
    if (!json.contains("core"))
      return true;
    // A local takes the position, so `core` stays empty if the look-up fails.
    std::size_t material = 0;
    if (!FindName(
            _Materials, model.materials, json["core"], [&] { return where() + ", core"; },
            "material", material))
      return false;
    core = material;
    return true;
  }

  // A reference's name, or an object that adds the instance's own core and
  // whether it is hidden.
  template <class Where>
  bool LoadInstance(const Json &json, const Model &model, Where where,
                    Instance &instance) {
    // The short form: a plain string gives the reference and leaves the instance's own core and
    // hidden flag at their defaults. Anything that is neither string nor object is refused by
    // FindName.
    if (!json.is_object())
      return FindName(_References, model.references, json, where, "reference",
                      instance.reference);
    if (!CheckObject(json, where, {"reference", "core", "hidden"}) ||
        !FindName(
            _References, model.references, json.value("reference", Json()),
            [&] { return where() + ", reference"; }, "reference", instance.reference))
      return false;
    if (!LoadCore(json, model, where, instance.core))
      return false;
    // Tested before the value is read, so that a wrong type gets a message naming the instance
    // rather than a conversion exception from the JSON library.
    if (json.contains("hidden") && !json["hidden"].is_boolean())
      return Fail(where() + ": \"hidden\" must be true or false");
    instance.hidden = json.value("hidden", false);
    return true;
  }

  bool LoadRoot(const Json &json, Model &model) {
    if (!json.contains("root"))
      return Fail("\"root\" is missing: it names the reference at the top");
    return FindName(
        _References, model.references, json["root"], [] { return std::string("root"); },
        "reference", model.root);
  }

  // Every reference, used or not, is walked depth first; meeting a
  // reference that is still open means it contains itself. Iterative, so a
  // long chain cannot exhaust the stack.
  bool CheckNoReferenceContainsItself(const Model &model) {
    // New is not reached yet, Open is on the current chain, Done has its whole subtree walked.
    // Meeting a Done reference is harmless sharing, so an assembly used in many places is walked
    // once.
    enum class Mark { New, Open, Done };
    std::vector<Mark> marks(model.references.size(), Mark::New);
    for (std::size_t start = 0; start < model.references.size(); ++start) {
      if (marks[start] != Mark::New)
        continue;
      // The stack stands for the chain from `start` down: each entry is a reference and the
      // position of the instance to look at next.
      std::vector<std::pair<std::size_t, std::size_t>> open{{start, 0}}; // next son
      marks[start] = Mark::Open;
      while (!open.empty()) {
        const std::size_t reference = open.back().first;
        const std::vector<Instance> &instances = model.references[reference].instances;
        if (open.back().second == instances.size()) {
          marks[reference] = Mark::Done;
          // Reached only after all its sons are Done, so each reference lands behind everything it
          // instances, which is the order CheckSize needs.
          _PostOrder.push_back(reference);
          open.pop_back();
          continue;
        }
        // The counter moves on before the son is pushed, both so that the walk resumes at the next
        // instance and because emplace_back may move the entries.
        const std::size_t son = instances[open.back().second++].reference;
        if (marks[son] == Mark::Open)
          return FailWithChain(model, open, son);
        if (marks[son] == Mark::New) {
          marks[son] = Mark::Open;
          open.emplace_back(son, 0);
        }
      }
    }
    return true;
  }

  // Starts the chain at the repeated reference, leaving out what led to it. With X > A > B open
  // and B instancing A, the message reads "A > B > A".
  bool FailWithChain(const Model &model,
                     const std::vector<std::pair<std::size_t, std::size_t>> &open,
                     std::size_t repeated) {
    std::string chain;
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
    // Say a part has no instances: count 1, depth 0. An assembly holding it twice has 1 + 1 + 1 =
    // 3 and depth 1; a root holding that assembly twice has 1 + 3 + 3 = 7 and depth 2.
    std::vector<std::size_t> count(model.references.size(), 0);
    std::vector<std::size_t> depth(model.references.size(), 0);
    for (std::size_t reference : _PostOrder) {
      count[reference] = 1;
      for (const Instance &instance : model.references[reference].instances) {
        // Capping at each step keeps the sum from overflowing when nested assemblies multiply the
        // count, while limit + 1 still compares as too many.
        count[reference] =
            std::min(count[reference] + count[instance.reference], kMaxOccurrences + 1);
        depth[reference] = std::max(depth[reference], depth[instance.reference] + 1);
      }
    }
    // Only the root is judged: an oversized reference that the root does not reach is no reason to
    // refuse.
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
    // Raised before use, so messages count coverings from 1.
    std::size_t number = 0;
    for (const Json &item : json["coverings"]) {
      const std::string where = "covering " + std::to_string(++number);
      Covering covering;
      if (!CheckObject(item, [&] { return where; }, {"path", "material"}) ||
          !LoadCoveringPath(item, model, where, covering.path) ||
          !FindName(
              _Materials, model.materials, Member(item, "material"),
              [&] { return where + ", material"; }, "material", covering.material))
        return false;
      // Kept in file order; two coverings on the same path are both kept.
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
    // `missing` receives the reason when the path cannot be followed. The instance index is a
    // member, so all coverings share it.
    if (!model.FindOccurrence(text, path, missing, _Instances))
      return Fail(where + ", path " + Quoted(text) + ": " + missing);
    if (path.empty())
      return Fail(where + ": the path names the root, which takes a core instead");
    return true;
  }

  NameIndex _Materials;                     // of Model::materials
  NameIndex _References;                    // of Model::references
  std::unordered_set<std::string> _Aliases; // of every reference
  // Sons before fathers; written by the cycle check and read by CheckSize.
  std::vector<std::size_t> _PostOrder;
  InstanceIndex _Instances;
};

// The model in `source`, or null with `error`. Every exception, the
// allocator's above all, ends here too: no input may abort the command.
std::shared_ptr<const Model> Load(TextSource &source, std::string &error) {
  try {
    Json json;
    const bool parsed = ParseJson(source, json, error);
    // Tested even when the parse succeeded, and replaces the parser's own message: a NUL is
    // refused wherever the source met it.
    if (!source.NulPosition().empty())
      error = "malformed JSON at " + source.NulPosition() +
              ": a NUL byte, which no JSON text holds";
    if (!parsed || !source.NulPosition().empty())
      return nullptr;
    auto model = std::make_shared<Model>();
    Loader loader;
    if (loader.Load(json, *model))
      return model;
    // The partly filled model is released on the way out; only the message survives.
    error = loader.error;
  } catch (const std::bad_alloc &) {
    // Caught ahead of std::exception, its base class, which would otherwise take it and give the
    // general message.
    error = "not enough memory to load the model";
  } catch (const std::exception &failure) {
    error = std::string("cannot load the model: ") + failure.what();
  }
  return nullptr;
}

} // namespace

// A read error is said first, then the size limit (checked before reading
// when the file tells its size), then what is wrong with the text.
std::shared_ptr<const Model> LoadModelStream(std::FILE *file, std::string &error,
                                             std::uint64_t maxFileSize) {
  const std::string tooLarge = "the file is larger than " + std::to_string(maxFileSize) +
                               " bytes, the limit (see --max-size)";
  struct stat status {};
  // Only a regular file has a size worth testing here; a pipe, or a file that grows while being
  // read, is left to the limit given to TextSource. A file of exactly maxFileSize bytes passes.
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) > maxFileSize) {
    error = tooLarge;
    return nullptr;
  }
  TextSource source(file, maxFileSize);
  // The text may have been cut short by a read error or the limit, so the result and message are
  // provisional: the tests below override both, even when what was read parsed as a complete
  // model. The stream is left open for the caller to close.
  std::shared_ptr<const Model> model = Load(source, error);
  if (source.ReadError())
    error = std::string("cannot read: ") + std::strerror(source.ReadError());
  else if (source.OverLimit())
    error = tooLarge;
  return source.ReadError() || source.OverLimit() ? nullptr : model;
}

std::shared_ptr<const Model> LoadModel(const std::string &text, std::string &error) {
  TextSource source(text);
  return Load(source, error);
}

std::shared_ptr<const Model> LoadModelFile(const std::string &fileName,
                                           std::string &error,
                                           std::uint64_t maxFileSize) {
  std::shared_ptr<const Model> model;
  // Binary mode, so that the bytes reach the parser untranslated.
  if (std::FILE *file = std::fopen(fileName.c_str(), "rb")) {
    model = LoadModelStream(file, error, maxFileSize);
    std::fclose(file);
  } else {
    error = std::string("cannot read: ") + std::strerror(errno);
  }
  // Prefixes the file name to whatever failed, from opening to the last covering, so the messages
  // below this level need not know it.
  if (!model)
    error = fileName + ": " + error;
  return model;
}

} // namespace matvisu
