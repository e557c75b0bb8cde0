// Saves colour edits of a STEP file by editing its text, not its shapes:
// every entity of the file that is not presentation styling is copied byte
// for byte, with its number; the styled items an edit replaces go, with the
// styles that nothing else uses, and new ones are appended:
// - a core on a part, or on a face (solid, ...) object: a STYLED_ITEM on
//   the part's representation item, or on the face;
// - a covering: a colour in context, as Open CASCADE's reader takes it: a
//   SPECIFIED_HIGHER_USAGE_OCCURRENCE over the chain of uses
//   (NEXT_ASSEMBLY_USAGE_OCCURRENCE) of the occurrence, a
//   PRODUCT_DEFINITION_SHAPE of it and a SHAPE_REPRESENTATION, the context
//   of an OVER_RIDING_STYLED_ITEM on the part's item; of one that goes,
//   that chain goes too, unless another entity names it;
// - a component hidden, shown, covered (a son of the root) or coloured by
//   its assembly's core: a style of the component in place of its own;
// - a MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION that groups
//   the new styled items; a grouping that held a removed one is written
//   again without it.
// Which entity stands for which occurrence or face comes from the reader's
// transfer, which binds entities to shapes: the reader's child finds them
// (MapStepEntities) and hands them back with the model, so that the edit
// reads no shape again.
#pragma once

#include <string>

#include <XSControl_WorkSession.hxx>

#include "client/Model.h"
#include "step/StepEntityMap.h"
#include "step/XcafModel.h"

namespace matvisu {

enum class TextEditStatus {
  Written,
  /// The edits are not of colours alone, or the file holds what they
  /// change in a form this edit does not rewrite: Open CASCADE's writer
  /// serves instead.
  NotForText,
  Failed,
};

/// The entities of each reference and instance of the walk `xcaf` of the
/// document that the reader of `session` made; none without a session (a
/// document read from IGES).
StepEntityMap MapStepEntities(const Handle(XSControl_WorkSession) & session,
                              const XcafModel &xcaf);

/// Writes `edited` (the model `read` of the file whose whole text is
/// `sourceText` and whose entities `map` names, as edits left it) to
/// `fileName`, whole or not at all, its FILE_NAME naming `fileName` at the
/// time of writing. Written with what changed in `summary`; NotForText
/// with the reason in `error`; Failed with one line in `error`.
TextEditStatus WriteStepTextEdit(const std::string &sourceText, const StepEntityMap &map,
                                 const Model &read, const Model &edited,
                                 const std::string &fileName, std::string &error,
                                 std::string &summary);

} // namespace matvisu
