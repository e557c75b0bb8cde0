// The STEP schemas matvisu writes, apart from the writer's Open CASCADE
// types, so that the command names them without loading Open CASCADE.
#pragma once

namespace matvisu {

enum class StepSchema { AP214, AP242 };

} // namespace matvisu
