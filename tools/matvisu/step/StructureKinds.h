// The kinds of entities the structure reader knows: those that carry
// neither structure nor colour, and those it follows; and the strings it
// reads as the full read would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace matvisu {

using StepKinds = std::unordered_set<std::string_view>;

/// Entities that carry neither structure nor colour: geometry, topology
/// below the faces, contexts, units and the product's descriptions.
const StepKinds &NeutralKinds();
/// The parts a neutral entity of several kinds may be made of.
const StepKinds &NeutralComplexParts();
/// The entities the structure reader follows.
const StepKinds &FollowedKinds();
/// Whether an entity of these kinds is an assembly's placement: a
/// relationship of two representations with a transformation.
bool IsPlacementRelationship(const std::vector<std::string_view> &parts);

/// A string as the full read names things with it: line ends dropped (they
/// are no part of a file's strings; tabs are kept), or none when it holds
/// what that read decodes (\X2\..., \S\...) or other bytes outside
/// printable ASCII, whose decoding the structure reader leaves to it.
std::optional<std::string> PlainText(std::string_view written);

} // namespace matvisu
