// Reads a product model from its JSON form, checking everything the client
// and the library rely on before any tree is built.
#pragma once

#include <memory>
#include <string>

#include "Model.h"

namespace matvisu {

/// The model described by JSON `text`, or null with one line in `error`
/// saying what is wrong (malformed JSON with its position, an unknown
/// reference or material, a covering path that names no occurrence, a
/// reference that contains itself through any chain, a model too large).
std::shared_ptr<const Model> LoadModel(const std::string &text, std::string &error);

/// As LoadModel, reading the file `fileName`; `error` is then
/// "FILE: what is wrong".
std::shared_ptr<const Model> LoadModelFile(const std::string &fileName,
                                           std::string &error);

} // namespace matvisu
