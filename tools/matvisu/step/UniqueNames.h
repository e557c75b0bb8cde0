// Names made unique among brothers (or references), as the STEP readers
// give them.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace matvisu {

// Names made unique among brothers (or references): `name`, or
// `name (2)`, `name (3)`, ... whichever is not taken yet. The search for a
// name goes on from where the last one for the same name stopped, as every
// number before it is taken: many brothers of one name cost no more each.
class UniqueNames {
public:
  std::string Take(const std::string &name) {
    if (_Taken.insert(name).second)
      return name;
    std::size_t &number = _Next.try_emplace(name, 2).first->second;
    for (;; ++number) {
      std::string candidate = name + " (" + std::to_string(number) + ")";
      if (_Taken.insert(candidate).second)
        return candidate;
    }
  }
  std::size_t Size() const { return _Taken.size(); }
  bool Has(const std::string &name) const { return _Taken.count(name) != 0; }

private:
  std::unordered_set<std::string> _Taken;
  std::unordered_map<std::string, std::size_t> _Next;
};

} // namespace matvisu
