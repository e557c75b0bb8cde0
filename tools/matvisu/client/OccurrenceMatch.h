// How two walks of occurrences are matched, level by level: what `diff`
// compares and what `check --expect` holds against a snapshot.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace matvisu {

/// How the sons of an occurrence in one walk are matched with those in the
/// other: by instance name, or by the name of the reference they instance,
/// the first son of a reference with the first, the second with the
/// second, ... (two CAD systems name one assembly's components their own
/// way).
enum class DiffMatch { Name, Reference };

/// One occurrence, in the order of a depth-first walk from the root.
struct OutlineEntry {
  std::size_t depth;
  std::string name;       // the instance's name; empty for the root
  std::string reference;  // the name of the reference it instances
  bool hidden = false;    // it or an occurrence above it is a hidden instance
  bool subObject = false; // a face, solid, ... of its part, or the part's rest
  bool rest = false;      // the rest of its part's faces
  std::size_t end = 0;    // one past the last entry of its subtree
};

/// Sets the `end` of every entry of a walk (the root first): a subtree ends
/// where the next entry is no deeper than its top.
void CloseSubtrees(std::vector<OutlineEntry> &entries);

// A hidden occurrence is not displayed: hiding one changes what is shown,
// whatever its material.
enum class Change { Changed, Removed, Added, Hidden, Unhidden };

/// Which walk's part stands in for a sub-object the walk lacks as an
/// object: the part's rest, or the part, shows what that face shows there.
enum class StandIn { None, Older, Newer };

const char *ChangeName(Change change);

/// An occurrence that shows otherwise, or that one walk alone has, with its
/// index in each walk that has it; named by its path in the older walk.
struct Difference {
  Change change;
  std::string path;
  std::optional<std::size_t> older;
  std::optional<std::size_t> newer;
  StandIn standIn = StandIn::None;
};

/// The differences between two walks, matched as `match` says (a part's
/// sub-objects by their names, whatever `match`), each occurrence visited
/// once whatever its depth; `sameLook` tells whether a pair (older index,
/// newer index) shows alike. The roots are matched with each other. A
/// sub-object that one walk's part lacks is compared with what that part's
/// rest, or the part, shows: a change where it differs, neither a removal
/// nor an addition.
std::vector<Difference>
MatchOccurrences(const std::vector<OutlineEntry> &older,
                 const std::vector<OutlineEntry> &newer, DiffMatch match,
                 const std::function<bool(std::size_t, std::size_t)> &sameLook);

} // namespace matvisu
