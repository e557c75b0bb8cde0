// What a 3MF file holds, read with lib3mf, and what `matvisu show --format
// json` says it should hold: the 3MF test and the real-file check compare
// the two.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace matvisutest {

/// The colours "#rrggbb" of one drawn part's triangles.
using Colours = std::set<std::string>;

/// Each mesh reached from a 3MF file's build items, depth first, with the
/// colours of its triangles; how many mesh objects they are; what lib3mf
/// refused or found wrong (a triangle without base material, a colour not
/// opaque), one line each.
struct ThreeMfContent {
  std::vector<Colours> leaves;
  std::size_t meshes = 0;
  std::vector<std::string> problems;
};

ThreeMfContent ReadThreeMf(const std::string &fileName);

/// The part occurrences of `show --format json`, hidden ones left out, in
/// order: each with the colours of its faces (its sub-objects', or its own;
/// grey for none); `meshes`: how many of them differ in reference or
/// colours.
ThreeMfContent ExpectedThreeMf(const std::string &showJson);

} // namespace matvisutest
