// The assembly as matvisu shows it, written as a 3MF file for slicers.
#pragma once

#include <string>

#include "pictures/ShownDocument.h"

namespace matvisu {

/// Writes `root` (meshed by MeshParts) to `fileName` as 3MF, in
/// millimetres: one mesh object per part and colouring (its colour and its
/// objects'), each triangle with the base material of the object that owns
/// its face; an assembly is a components object whose components place the
/// shared mesh objects. Base materials are the drawn colours in sRGB. False,
/// with one line in `error`, when the file cannot be written.
bool Write3mf(const ShownOccurrence &root, const std::string &fileName,
              std::string &error);

} // namespace matvisu
