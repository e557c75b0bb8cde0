#include "client/OccurrenceMatch.h"

#include <unordered_map>

namespace matvisu {
namespace {

using Entries = std::vector<OutlineEntry>;

std::vector<std::size_t> Sons(const Entries &entries, std::size_t index) {
  std::vector<std::size_t> sons;
  for (std::size_t son = index + 1; son < entries[index].end; son = entries[son].end)
    sons.push_back(son);
  return sons;
}

std::string SonPath(const std::string &father, const std::string &name) {
  return father == "/" ? name : father + "/" + name;
}

class Comparison {
public:
  Comparison(const Entries &older, const Entries &newer, DiffMatch match,
             const std::function<bool(std::size_t, std::size_t)> &sameLook)
      : _Older(older), _Newer(newer), _Match(match), _SameLook(sameLook) {}

  std::vector<Difference> Run() {
    if (!_Older.empty() && !_Newer.empty())
      Compare(0, 0, "/");
    return std::move(_Differences);
  }

private:
  void Compare(std::size_t older, std::size_t newer, const std::string &path) {
    if (_Older[older].hidden != _Newer[newer].hidden)
      _Differences.push_back(
          {_Newer[newer].hidden ? Change::Hidden : Change::Unhidden, path, older, newer});
    else if (!_SameLook(older, newer))
      _Differences.push_back({Change::Changed, path, older, newer});
    const std::vector<std::size_t> olderSons = Sons(_Older, older);
    const std::vector<std::size_t> newerSons = Sons(_Newer, newer);
    const std::vector<std::string> olderKeys = Keys(_Older, olderSons);
    const std::vector<std::string> newerKeys = Keys(_Newer, newerSons);
    // The usual case, sons in the same order: no look-up is needed.
    if (olderKeys == newerKeys) {
      for (std::size_t index = 0; index < olderSons.size(); ++index)
        Compare(olderSons[index], newerSons[index],
                SonPath(path, _Older[olderSons[index]].name));
      return;
    }
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t index = 0; index < newerSons.size(); ++index)
      byKey.emplace(newerKeys[index], newerSons[index]);
    for (std::size_t index = 0; index < olderSons.size(); ++index) {
      const std::size_t son = olderSons[index];
      const std::string sonPath = SonPath(path, _Older[son].name);
      auto match = byKey.find(olderKeys[index]);
      if (match == byKey.end()) {
        if (!ShownByPart(son, newer, sonPath, Change::Removed))
          Only(_Older, son, sonPath, Change::Removed);
        continue;
      }
      Compare(son, match->second, sonPath);
      byKey.erase(match);
    }
    for (std::size_t index = 0; index < newerSons.size(); ++index) {
      const std::string sonPath = SonPath(path, _Newer[newerSons[index]].name);
      if (byKey.count(newerKeys[index]) &&
          !ShownByPart(newerSons[index], older, sonPath, Change::Added))
        Only(_Newer, newerSons[index], sonPath, Change::Added);
    }
  }

  // A face (or any sub-object) that the other walk's part does not hold as
  // an object of its own is in that part's shape all the same, and shows
  // what the part's rest, or the part, shows. False when `son` is no
  // sub-object. `change` says which walk has it: Removed, the older one.
  bool ShownByPart(std::size_t son, std::size_t otherPart, const std::string &path,
                   Change change) {
    const bool older = change == Change::Removed;
    const Entries &walked = older ? _Older : _Newer;
    const Entries &other = older ? _Newer : _Older;
    if (!walked[son].subObject)
      return false;
    std::size_t standIn = otherPart;
    for (std::size_t brother : Sons(other, otherPart))
      if (other[brother].rest)
        standIn = brother;
    if (older ? !_SameLook(son, standIn) : !_SameLook(standIn, son))
      _Differences.push_back({Change::Changed, path, older ? son : standIn,
                              older ? standIn : son,
                              older ? StandIn::Newer : StandIn::Older});
    return true;
  }

  // What matches the sons `sons` of one occurrence with the other walk's:
  // their names, or their references' names with their rank among the
  // brothers of the same reference.
  std::vector<std::string> Keys(const Entries &entries,
                                const std::vector<std::size_t> &sons) const {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::size_t> seen; // reference -> brothers so far
    for (std::size_t son : sons) {
      const OutlineEntry &entry = entries[son];
      // A part's sub-objects are matched through it: by their names.
      if (_Match == DiffMatch::Name || entry.subObject)
        keys.push_back(entry.name);
      else
        keys.push_back(entry.reference + '\0' + std::to_string(seen[entry.reference]++));
    }
    return keys;
  }

  // Every occurrence of the subtree at `top`, which one walk alone has.
  void Only(const Entries &entries, std::size_t top, const std::string &path,
            Change change) {
    _Differences.push_back({change, path,
                            change == Change::Removed ? std::optional(top) : std::nullopt,
                            change == Change::Added ? std::optional(top) : std::nullopt});
    for (std::size_t son : Sons(entries, top))
      Only(entries, son, SonPath(path, entries[son].name), change);
  }

  const Entries &_Older;
  const Entries &_Newer;
  DiffMatch _Match;
  const std::function<bool(std::size_t, std::size_t)> &_SameLook;
  std::vector<Difference> _Differences;
};

} // namespace

void CloseSubtrees(std::vector<OutlineEntry> &entries) {
  std::vector<std::size_t> open;
  for (std::size_t index = 0; index <= entries.size(); ++index) {
    const std::size_t depth = index < entries.size() ? entries[index].depth : 0;
    while (!open.empty() && entries[open.back()].depth >= depth) {
      entries[open.back()].end = index;
      open.pop_back();
    }
    open.push_back(index);
  }
}

const char *ChangeName(Change change) {
  switch (change) {
  case Change::Changed:
    return "changed";
  case Change::Removed:
    return "removed";
  case Change::Added:
    return "added";
  case Change::Hidden:
    return "hidden";
  default:
    return "unhidden";
  }
}

std::vector<Difference>
MatchOccurrences(const std::vector<OutlineEntry> &older,
                 const std::vector<OutlineEntry> &newer, DiffMatch match,
                 const std::function<bool(std::size_t, std::size_t)> &sameLook) {
  return Comparison(older, newer, match, sameLook).Run();
}

} // namespace matvisu
