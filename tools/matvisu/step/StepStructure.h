// The structure reader: the model of a STEP file read from its entities
// alone, without Open CASCADE's transfer into shapes, for the verbs that
// need no geometry. It reads what it can read exactly as the full read
// (step/StepReader.h, step/XcafModel.h) would: the same references, names,
// numbering of faces and solids, and colours. Anything else it leaves to
// the full read, and says why.
#pragma once

#include <memory>
#include <string>

#include "client/Model.h"
#include "step/StepEntityMap.h"

namespace matvisu {

/// The model of `fileName`, or null with one line in `whyNot` (the reason to
/// read it fully instead: a form of file this reader does not read exactly,
/// or text it does not parse). `rootName` names an unnamed root.
///
/// Read today: one product, its shape one or several solids (manifold solid
/// B-reps, with voids or not) of advanced faces, styled items (over-riding
/// or not) in presentations on its faces and solids, surface and curve
/// colours. Anything that makes an assembly, a colour in context, an
/// invisibility or another kind of shape or style is left to the full read.
/// `entities`, when given, takes the entities of the file that stand for
/// the model's references (StepEntityMap.h).
std::shared_ptr<const Model> ReadStepStructure(const std::string &fileName,
                                               const std::string &rootName,
                                               std::string &whyNot,
                                               StepEntityMap *entities = nullptr);

} // namespace matvisu
