// Open CASCADE's glTF writer writes a mesh per node, even where the nodes of
// the occurrences of one part point at the same triangles. Here the meshes
// alike become one, so that the file grows with the parts, not their uses.
#pragma once

#include <string>

namespace matvisu {

/// Rewrites the glTF file (binary .glb, or JSON .gltf) `fileName` with one
/// mesh for each set of meshes that are the same (same primitives, same
/// accessors and materials), every node pointing at it; a JSON file's
/// buffer is then named `bufferName`, unless that is "". False, with
/// `error`, when the file cannot be read or written back.
bool ShareGltfMeshes(const std::string &fileName, bool binary,
                     const std::string &bufferName, std::string &error);

} // namespace matvisu
