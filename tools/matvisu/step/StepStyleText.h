// The styling of a STEP file changed in its text: styled items removed with
// the styles that nothing else uses, groupings written again without them,
// and new styled items appended. Entity numbers only; no Open CASCADE in
// here (StepTextEdit.h finds the numbers).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "step/StepEntityText.h"

namespace matvisu {

/// A surface colour on one representation item (a solid, a face, ...).
struct StepItemColour {
  int item = 0;
  std::uint32_t rgb = 0;
  int context = 0; // the REPRESENTATION_CONTEXT of the item's representation
};

/// The colour of a part of several solids, or none: on the representation
/// that lists them, which Open CASCADE's reader takes as the part's, under
/// the solids' own colours.
struct StepPartColour {
  int solid = 0; // its first solid
  std::optional<std::uint32_t> rgb;
  int context = 0;
};

/// A surface colour on one occurrence in context: the chain of its uses
/// (NEXT_ASSEMBLY_USAGE_OCCURRENCE) from an assembly down; of one use, that
/// component.
struct StepContextColour {
  std::vector<int> uses;
  std::vector<int> definitions; // the PRODUCT_DEFINITION each use places
  int top = 0;                  // the PRODUCT_DEFINITION of the first use's assembly
  int item = 0;                 // the leaf part's representation item
  int context = 0;
  int placement = 0; // an item of the leaf part's representation
  /// The occurrence is of an assembly (`item` of a part below it): a plain
  /// STYLED_ITEM, as Open CASCADE's writer writes one, not an override.
  bool onAssembly = false;
};

/// The style of one component (`component` of one use): of its own colour,
/// else of none, and invisible when it is hidden; nothing when it is
/// neither.
struct StepComponentStyle {
  StepContextColour component;
  std::optional<std::uint32_t> rgb;
  bool hidden = false;
};

struct StepStyleEdit {
  /// Items whose styled items go (colours of the part's definition).
  std::unordered_set<int> clearedItems;
  std::vector<StepItemColour> colours;
  /// Parts of several solids: the styled items on each one's
  /// representation go, and its colour, if any, is styled on it.
  std::vector<StepPartColour> partColours;
  /// Every colour in context (of two uses or more) of the edited model; written, in place
  /// of the file's own, when `contextChanged` or when a colour in context of the file
  /// rests on a styled item that goes. `contextRefusal`, when not empty, says why they
  /// cannot be written.
  std::vector<StepContextColour> contextColours;
  std::vector<std::uint32_t> contextRgbs; // one per contextColours
  bool contextChanged = false;
  std::string contextRefusal;
  /// Components whose styles the edits replace, one per use: every style
  /// of the component goes, with an INVISIBILITY over one.
  std::vector<StepComponentStyle> componentStyles;
};

/// A text in pieces, written one after another: spans of a file's text
/// (which its owner keeps) and of `owned`.
struct StepTextPieces {
  std::vector<std::string_view> pieces;
  std::deque<std::string> owned;
};

/// The new text of the file `text` (parsed as `parsed`), `edit` applied,
/// FILE_NAME naming `name` at `stamp`, in pieces: the kept text is not
/// copied. False with the reason in `error` when a kept entity (not
/// styling) refers to a styled item that goes.
bool EditStepStyles(std::string_view text, const StepFileText &parsed,
                    const StepStyleEdit &edit, const std::string &name,
                    const std::string &stamp, StepTextPieces &output, std::string &error,
                    std::string &summary);

/// The entity types of presentation styling: what an edit of colours may
/// remove or add.
bool IsStylingType(std::string_view type);

} // namespace matvisu
