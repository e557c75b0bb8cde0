// The STEP schemas matvisu writes, apart from the writer's Open CASCADE
// types, so that the command names them without loading Open CASCADE.
#pragma once

namespace matvisu {

enum class StepSchema { AP214, AP242 };

/// How an edited STEP file is written: by editing the file's text where the
/// edits are of colours alone, or through Open CASCADE's writer, in
/// `schema`, when `rewrite` asks for it (or a schema was asked for).
struct StepWriting {
  StepSchema schema = StepSchema::AP214;
  bool rewrite = false;
};

} // namespace matvisu
