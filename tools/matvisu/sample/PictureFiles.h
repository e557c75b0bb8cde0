// The assemblies the picture tests draw, and the one README.md and
// docs/pictures.md show: made of Open CASCADE primitives, written through
// its STEP writer.
#pragma once

#include "sample/StepFiles.h"

namespace matvisutest {

/// A trolley on two instances of one axle set:
///
///   trolley
///   ├─ deck         slate, its front face (face 3) yellow
///   ├─ front axle   axle set: axle (steel), left wheel, right wheel (black)
///   ├─ rear axle    axle set, its left wheel red in context
///   ├─ handle       no colour of its part, blue on this instance
///   └─ crate        no colour at all
void BuildTrolley(XcafBuilder &builder);

/// A rack of two instances of a shelf, which holds two instances of a bin of
/// coloured parts (box grey, lid silver); the lower shelf's left bin is
/// orange in context, over its parts' own colours.
void BuildRack(XcafBuilder &builder);

} // namespace matvisutest
