// What the structure reader finds in a STEP file's entities: its products,
// their uses and the styles on their shapes, and the model's references as
// they stand for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "step/StepEntities.h"

namespace matvisu {

// One product definition: a part, whose shape is one solid or several, or
// an assembly of uses of other products.
struct Product {
  std::string name;
  std::uint32_t shape = 0;           // its PRODUCT_DEFINITION_SHAPE
  std::uint32_t representation = 0;  // its shape representation
  bool used = false;                 // by some assembly
  std::vector<std::uint32_t> usages; // its components, in the full read's order
  std::vector<std::uint32_t> solids; // in the representation's order
  std::unordered_map<std::uint32_t, std::size_t> solidNumber; // from 1
  std::unordered_map<std::uint32_t, std::size_t> faceNumber;  // from 1
  std::vector<std::vector<std::uint32_t>> facesOfSolid;
  // For an edit of the file's text: its representation's context and an
  // axis placement in it.
  std::uint32_t context = 0, placement = 0;
};

// One use of a product in an assembly.
struct Usage {
  std::string name;                        // empty: named after its product
  std::uint32_t assembly = 0, product = 0; // product definitions
  std::uint32_t shape = 0;                 // its PRODUCT_DEFINITION_SHAPE
  bool placed = false;                     // by one relationship
  // The axis placements its transformation maps: its product's, its
  // assembly's.
  std::uint32_t fromAxes = 0, toAxes = 0;
};

// What one reference of the model stands for: a product, a sub-shape of a
// part (its face or solid), or neither (an added root, a part's rest).
struct ReferenceOrigin {
  std::uint32_t definition = 0; // the product's, or the sub-shape's part's
  std::uint32_t entity = 0;     // the sub-shape
};

// What the styles leave on one sub-shape (or a part): its colour, if any.
struct Styled {
  std::uint32_t product;            // the part's definition
  std::uint32_t entity;             // the face or solid
  bool whole;                       // the part's one solid: the part itself
  std::optional<std::uint32_t> rgb; // the last surface colour
};

/// Whether no two of `usages` (by their NEXT_ASSEMBLY_USAGE_OCCURRENCE)
/// that use one product may place it alike: they map the product's one
/// axis placement to placements of their assemblies whose origins are more
/// than a micrometre apart. The full read's child finds a use by where it
/// places its product.
bool UsesTellApart(const StepEntities &entities,
                   const std::unordered_map<std::uint32_t, Usage> &usages);

} // namespace matvisu
