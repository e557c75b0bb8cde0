// The product model of the matvisu client: plain data, no library types.
//
// A reference is a part or an assembly; an assembly holds instances of other
// references. An occurrence is one instance reached along a path of
// instances from the root reference, so a reference instanced at several
// places has several occurrences. A core material belongs to a reference and
// reaches each of its occurrences; a covering belongs to one occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/NameIndex.h"

namespace matvisu {

/// Limits a loaded or generated model keeps, so that every walk over it (and
/// the library's recursions, one level per call) stays affordable.
constexpr std::size_t kMaxOccurrences = std::size_t{1} << 24;

/// What reports print after the name of a hidden occurrence (a hidden
/// instance, or one below it); a path may name it so too.
constexpr char kHiddenMark[] = " (hidden)";
constexpr std::size_t kMaxDepth = 256;

struct Material {
  std::string name;
  std::uint32_t rgb = 0; // 0xRRGGBB
};

struct Instance {
  std::string name;      // unique among the instances of one reference
  std::size_t reference; // index in Model::references
  /// A core of this instance alone (index in Model::materials): it ends on
  /// the instance's occurrences and replaces the reference's core there.
  std::optional<std::size_t> core = std::nullopt;
  /// Not displayed, nor is anything below it; its material is resolved all
  /// the same.
  bool hidden = false;
};

/// The kinds of sub-object a part may hold: pieces of its shape (as its
/// sub-shapes are typed), and "rest", what no other sub-object of the part
/// holds.
const std::vector<std::string> &SubObjectKinds();

struct Reference {
  std::string name;
  std::optional<std::size_t> core; // index in Model::materials
  std::vector<Instance> instances; // none: the reference is a part
  /// Empty for a part or an assembly; a sub-object's kind ("face", "solid",
  /// ..., "rest") for a piece of a part: a reference without instances that
  /// only parts instance.
  std::string kind = {};
  /// Other names that edits may call the reference by, each the name of no
  /// other reference and no other's alias: a STEP file's references named
  /// alike keep here the numbered names earlier versions gave them.
  std::vector<std::string> aliases = {};

  bool IsLeaf() const { return instances.empty(); }
  bool IsSubObject() const { return !kind.empty(); }
};

/// An occurrence: at each level from the root, the index of the instance
/// taken in its reference's instances. Empty for the root.
using InstancePath = std::vector<std::size_t>;

/// Equal paths hash equally.
struct InstancePathHash {
  std::size_t operator()(const InstancePath &path) const {
    std::size_t hash = path.size();
    for (std::size_t index : path)
      hash ^= index + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
    return hash;
  }
};

struct Covering {
  InstancePath path;    // never the root: a root takes a core instead
  std::size_t material; // index in Model::materials
};

struct Model;

/// The instances of wide references by name, each made on the first
/// look-up in its reference: many paths looked up in wide references cost
/// one step per name, not one per instance passed over.
class InstanceIndex {
public:
  /// The position of instance `name` among the instances of `reference` in
  /// `model` (always the same model), or their count when none is named so.
  std::size_t Find(const Model &model, std::size_t reference, std::string_view name);

private:
  std::unordered_map<std::size_t, NameIndex> _ByReference;
};

/// A loaded model is consistent: every index is valid, and no reference
/// contains itself (the loader checks both).
struct Model {
  std::vector<Material> materials;
  std::vector<Reference> references;
  std::size_t root = 0;
  std::vector<Covering> coverings;

  /// The reference of the occurrence at `path`.
  std::size_t ReferenceAt(const InstancePath &path) const;
  /// Instance names joined by '/', as users write them: "rear wheel/tyre";
  /// "/" for the root.
  std::string PathText(const InstancePath &path) const;
  /// The instance's name, or the root reference's name for the root; the
  /// model owns it.
  const std::string &OccurrenceName(const InstancePath &path) const;
  /// True when the occurrence or one above it is a hidden instance.
  bool IsHidden(const InstancePath &path) const;
  /// Resolves "a/b". One leading and one trailing '/' are ignored, so
  /// "/a/b", "a/b/" and "a/b" name the same occurrence, and "/" (or "") the
  /// root; any other empty name ("a//b", "//") is refused. A hidden
  /// occurrence's name may carry kHiddenMark, as reports print it, unless
  /// an instance has that very name. On failure
  /// returns false and says which name is missing in `error`.
  bool FindOccurrence(const std::string &text, InstancePath &path,
                      std::string &error) const;
  /// The same, looking names up through `index`, for many paths.
  bool FindOccurrence(const std::string &text, InstancePath &path, std::string &error,
                      InstanceIndex &index) const;
  /// A part has no instances, or only sub-objects (the loader keeps a
  /// reference from mixing them with other instances).
  bool IsPart(std::size_t reference) const;
  /// Neither a part nor a sub-object.
  bool IsAssembly(std::size_t reference) const;
  /// A part that shows its material through its sub-objects.
  bool HasSubObjects(std::size_t reference) const;
  /// "assembly", "part", or the sub-object's kind.
  std::string KindOf(std::size_t reference) const;
  /// The index of the material named `name`, or none.
  std::optional<std::size_t> FindMaterial(const std::string &name) const;
};

/// The colour of `text` written "#rrggbb" (either case), or false.
bool ParseColour(const std::string &text, std::uint32_t &rgb);

/// The positions of the instances of `path` joined by '/', "1/0"; "" for
/// the root. Exact where names are not: two brothers may share a name.
std::string PathKey(const InstancePath &path);

} // namespace matvisu
