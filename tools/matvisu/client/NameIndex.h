// Names held elsewhere (keys of an object, names of references), found by
// name in one probe or a few: a flat table of positions, so that an index
// over a million names is one array, not a million allocated nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace matvisu {

/// Maps names to their positions (0, 1, ...) in a sequence the caller holds
/// and reads through `nameOf(position)`, which must give the same name for
/// a position as long as the index is used. Open addressing with linear
/// probing over (hash, position) slots, kept at most half full.
class NameIndex {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  /// The position of `name`, or npos.
  template <class NameOf> std::size_t Find(std::string_view name, NameOf nameOf) const {
    if (_Slots.empty())
      return npos;
    const std::uint32_t hash = Hash(name);
    for (std::size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      const Slot &entry = _Slots[slot];
      if (entry.position == kEmpty)
        return npos;
      if (entry.hash == hash && nameOf(entry.position) == name)
        return entry.position;
    }
  }

  /// Adds `position`, whose name is `name`, unless a position of that name
  /// is there already: returns that position, or `position` once added.
  template <class NameOf>
  std::size_t Insert(std::string_view name, std::size_t position, NameOf nameOf) {
    if (2 * (_Count + 1) > _Slots.size())
      Grow();
    const std::uint32_t hash = Hash(name);
    for (std::size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      Slot &entry = _Slots[slot];
      if (entry.position == kEmpty) {
        entry = {hash, static_cast<std::uint32_t>(position)};
        ++_Count;
        return position;
      }
      if (entry.hash == hash && nameOf(entry.position) == name)
        return entry.position;
    }
  }

private:
  // Positions are below 2^32 - 1: a model file is far too small to hold
  // more names.
  static constexpr std::uint32_t kEmpty = 0xffffffffu;

  struct Slot {
    std::uint32_t hash;
    std::uint32_t position;
  };

  static std::uint32_t Hash(std::string_view name) {
    const std::size_t hash = std::hash<std::string_view>()(name);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  std::size_t Mask() const { return _Slots.size() - 1; }

  // Doubles the table; the slots keep their hashes, so no name is read.
  void Grow() {
    std::vector<Slot> old(_Slots.empty() ? 16 : 2 * _Slots.size(), Slot{0, kEmpty});
    old.swap(_Slots);
    for (const Slot &entry : old) {
      if (entry.position == kEmpty)
        continue;
      std::size_t slot = entry.hash & Mask();
      while (_Slots[slot].position != kEmpty)
        slot = (slot + 1) & Mask();
      _Slots[slot] = entry;
    }
  }

  std::vector<Slot> _Slots; // a power of two long, or empty
  std::size_t _Count = 0;
};

} // namespace matvisu
