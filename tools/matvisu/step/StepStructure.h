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
/// Read today: parts whose shapes are one or several solids (manifold solid
/// B-reps, with voids or not) of advanced faces, assemblies of them whose
/// uses are each placed by one relationship of representations, one root,
/// styled items (over-riding or not, in a context of uses or not) in
/// presentations on the parts' faces and solids (and on the representation
/// of a part of several solids), surface and curve
/// colours, colours of components and in context (StructureContexts.h) and
/// invisible components. Other kinds of shapes or styles are left to the
/// full read. `entities`, when given, takes the entities of the file that
/// stand for the model's references and instances (StepEntityMap.h), with
/// the index of the file's text.
std::shared_ptr<const Model> ReadStepStructure(const std::string &fileName,
                                               const std::string &rootName,
                                               std::string &whyNot,
                                               StepEntityMap *entities = nullptr);

} // namespace matvisu
