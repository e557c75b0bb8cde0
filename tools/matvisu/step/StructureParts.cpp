/*
 * Decides whether the uses of each product can be told apart by where they place it. UsesTellApart
 * groups uses by product, reads each target origin through OriginOf and sorts it into a grid of
 * small cells. An origin that cannot be read gives the same answer as two that are too close.
 */
#include "step/StructureParts.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace matvisu {
namespace {

using Type = StepParameter::Type;

// The origin of an axis placement, within a kilometre of the origin.
bool OriginOf(const StepEntities &entities, std::uint32_t axes,
              std::array<double, 3> &origin) {
  std::vector<StepParameter> p;
  std::uint32_t point = 0;
  if (!entities.Get(axes, "AXIS2_PLACEMENT_3D", 4, p) || !RefOf(p[1], point) ||
      !entities.Get(point, "CARTESIAN_POINT", 2, p) || p[1].type != Type::List ||
      p[1].items.size() != 3)
    return false;
  for (int axis = 0; axis < 3; ++axis) {
    const std::string number(p[1].items[axis].text);
    char *end = nullptr;
    origin[axis] = std::strtod(number.c_str(), &end);
    // The whole text must be read as a number, and the negated comparison also refuses NaN. The
    // bound keeps the scaled cell numbers below within long long.
    if (p[1].items[axis].type != Type::Number || end != number.c_str() + number.size() ||
        !(std::abs(origin[axis]) < 1e6))
      return false;
  }
  return true;
}

} // namespace

// A cell of a micrometre, and its neighbours, hold one origin at most.
bool UsesTellApart(const StepEntities &entities,
                   const std::unordered_map<std::uint32_t, Usage> &usages) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> usesOf; // by product
  for (const auto &[number, usage] : usages)
    usesOf[usage.product].push_back(number);
  for (const auto &[product, uses] : usesOf) {
    std::set<std::array<long long, 3>> cells;
    for (const std::uint32_t number : uses) {
      const Usage &usage = usages.at(number);
      std::array<double, 3> origin;
      // Target origins compare only if all uses start from the same axes. Directions are not
      // compared, so two uses turned differently about one origin are refused.
      if (usage.fromAxes != usages.at(uses[0]).fromAxes ||
          !OriginOf(entities, usage.toAxes, origin))
        return false;
      std::array<long long, 3> cell;
      // Floor keeps cells equally wide across zero. Origins at 0.0000009 and 0.0000011 fall in
      // cells 0 and 1, which are neighbours, so they are refused.
      for (int axis = 0; axis < 3; ++axis)
        cell[axis] = static_cast<long long>(std::floor(origin[axis] * 1e6));
      for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy)
          for (long long dz = -1; dz <= 1; ++dz)
            if (cells.count({cell[0] + dx, cell[1] + dy, cell[2] + dz}))
              return false;
      cells.insert(cell);
    }
  }
  return true;
}

} // namespace matvisu
