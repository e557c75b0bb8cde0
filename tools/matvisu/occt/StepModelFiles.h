// STEP files read again in this process, and written from edited models:
// the module's side of ModelFiles (Open CASCADE).
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

#include "client/Model.h"
#include "step/StepWriter.h"
#include "step/XcafModel.h"

namespace matvisu {

/// Reads the STEP file `fileName` again, in this process, into `document`
/// (the caller closes it) and its walk `xcaf`, which must make `model`, the
/// model read from the file in the child reader. False with one line
/// "FILE: what is wrong" in `error`, and `badFile` set when the file is at
/// fault rather than the reader.
bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile);

/// Writes `edited`, the model of the STEP file `modelFile` (the caller
/// checks that it is one) as edits left it, to the STEP file `stepFile` (see
/// StepWriter.h). False with one line in `error`, and `badFile` set when the input, or an
/// edit a STEP file cannot hold, is at fault.
bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    StepSchema schema, const std::string &stepFile, std::string &error,
                    bool &badFile);

} // namespace matvisu
