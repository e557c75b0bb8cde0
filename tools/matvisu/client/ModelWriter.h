// Writes a product model in the JSON model format that ModelLoader reads.
#pragma once

#include <string>

#include "client/Model.h"

namespace matvisu {

/// `model` as a JSON model, indented, ending with a newline. Loading the
/// text gives the same model: references, instances and coverings in the
/// same order, so every report on it gives the same answers.
std::string ModelJson(const Model &model);

} // namespace matvisu
