// Which entities of a STEP file stand for each reference and instance of
// the model read from it: what an edit of the file's text needs of the
// read. The reader's child finds them (StepTextEdit.h) and hands them back
// beside the model, as text (the structure reader hands its index of the
// file's text too); no Open CASCADE in here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "step/StepEntities.h"

namespace matvisu {

struct StepEntityMap {
  struct OfReference {
    /// A part or a sub-shape object, not an assembly nor an added root.
    bool part = false;
    /// The representation items of its shape (a solid, a face, ...).
    std::vector<int> items;
    /// Its part's PRODUCT_DEFINITION, the REPRESENTATION_CONTEXT of its
    /// part's representation and an axis placement in it (0: none).
    int definition = 0, context = 0, placement = 0;
  };
  struct OfInstance {
    /// Its NEXT_ASSEMBLY_USAGE_OCCURRENCE, and the PRODUCT_DEFINITIONs of
    /// the assembly and of what it places; 0 when it is no component.
    int use = 0, assembly = 0, definition = 0;
    /// The component holds its part's colour as its own, which the model
    /// leaves out.
    bool holdsPartColour = false;
  };
  std::vector<OfReference> references;            // per reference
  std::vector<std::vector<OfInstance>> instances; // per reference, per instance
  /// The index of the file's text that the structure reader read, which an
  /// edit of the text reuses; null when the full read's child found them.
  std::shared_ptr<const StepEntities> file;
};

std::string StepEntityMapText(const StepEntityMap &map);
/// False for text that StepEntityMapText did not write.
bool ParseStepEntityMap(std::string_view text, StepEntityMap &map);

} // namespace matvisu
