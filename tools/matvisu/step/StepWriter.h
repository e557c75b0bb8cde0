// Writes STEP files of edited models: the XCAF document read from the
// model's STEP file keeps its shapes, names, structure and placements, and
// takes the instances, visibility and colours the edited model decides.
//
// Where the colours go:
// - a part's core on the part's shape, an object's core on its face (or
//   solid, ...), an instance's own core on its component;
// - a covering as a colour in context on the chain of components of its
//   occurrence (a SHUO);
// - OCCT's writer keeps no colour of an assembly's shape, so a core on an
//   assembly goes on each of its components that has no core, nor its
//   shape: it shows on every occurrence below the assembly as before, and
//   the assembly's own occurrences show none. A covering on a son of the
//   root, which no chain holds, goes on its component, and, for an
//   assembly, in context on each of its sons.
#pragma once

#include <cstdint>
#include <string>

#include <TDocStd_Document.hxx>

#include "client/Model.h"
#include "step/StepSchema.h"
#include "step/XcafModel.h"

namespace matvisu {

/// Changes `document`, whose walk is `xcaf`, into `edited` (the walk's model
/// as edits left it: the same references, instances added at the end or
/// removed, materials added), then writes it to `fileName` in `schema`.
/// False, with one line "FILE: what is wrong" in `error`, for an edit that
/// a STEP file cannot hold (an instance added to a part; `refused` is then
/// set) or a writer that fails; Open CASCADE's exceptions are caught. The
/// file is written whole or not at all.
bool WriteEditedStep(const Handle(TDocStd_Document) & document, const XcafModel &xcaf,
                     const Model &edited, StepSchema schema, const std::string &fileName,
                     std::string &error, bool &refused);

} // namespace matvisu
