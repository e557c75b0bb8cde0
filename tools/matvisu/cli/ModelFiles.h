// Loads a model file of any kind matvisu reads: a JSON model, or a STEP
// assembly (read through Open CASCADE when the build has it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/Model.h"
#include "client/ModelLoader.h"
#ifdef MATVISU_HAVE_STEP
#include <TDocStd_Document.hxx>

#include "step/StepWriter.h"
#include "step/XcafModel.h"
#endif

namespace matvisu {

/// True for a file named *.step or *.stp (any case), or a regular file that
/// starts with the STEP header "ISO-10303-21;".
bool IsStepFile(const std::string &fileName);

/// The model of the file `fileName`, STEP or JSON, of at most `maxFileSize`
/// bytes, or null with one line "FILE: what is wrong" in `error`.
std::shared_ptr<const Model>
LoadAnyModelFile(const std::string &fileName, std::string &error,
                 std::uint64_t maxFileSize = kDefaultMaxModelFileSize);

#ifdef MATVISU_HAVE_STEP
/// Reads the STEP file `fileName` again, in this process, into `document`
/// (the caller closes it) and its walk `xcaf`, which must make `model`, the
/// model read from the file in the child reader. False with one line
/// "FILE: what is wrong" in `error`, and `badFile` set when the file is at
/// fault rather than the reader.
bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile);

/// Writes `edited`, the model of the STEP file `modelFile` as edits left
/// it, to the STEP file `stepFile` (see StepWriter.h). False with one line
/// in `error`, and `badFile` set when the input, or an edit a STEP file
/// cannot hold, is at fault.
bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    StepSchema schema, const std::string &stepFile, std::string &error,
                    bool &badFile);
#endif

} // namespace matvisu
