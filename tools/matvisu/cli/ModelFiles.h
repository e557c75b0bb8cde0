// Loads a model file of any kind matvisu reads: a JSON model, or a STEP
// assembly (read through Open CASCADE when the build has it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/Model.h"
#include "client/ModelLoader.h"
#include "step/StepReadOptions.h"

namespace matvisu {

/// True for a file named *.step or *.stp (any case), or a regular file that
/// starts as a STEP file (see client/StepHeader.h).
bool IsStepFile(const std::string &fileName);

/// The limit on the STEP reader's time for every STEP file read after this
/// call (--step-timeout); kNoStepTimeout for none.
void SetStepTimeout(std::chrono::milliseconds timeout);

/// Every STEP file read after this call is read to be drawn too
/// (StepReadOptions::drawn): the picture verbs read the file once.
void ReadStepFilesToDraw();

/// The model of the file `fileName`, STEP or JSON, of at most `maxFileSize`
/// bytes, or null with one line "FILE: what is wrong" in `error`.
std::shared_ptr<const Model>
LoadAnyModelFile(const std::string &fileName, std::string &error,
                 std::uint64_t maxFileSize = kDefaultMaxModelFileSize);

} // namespace matvisu
