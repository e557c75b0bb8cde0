// STEP files read again in this process, and written from edited models:
// the module's side of ModelFiles (Open CASCADE).
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

#include "client/Model.h"
#include "step/StepEntityMap.h"
#include "step/StepSchema.h"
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

/// Notes the size and time of the file `fileName` as the model is read from
/// it: WriteStepModel refuses to edit a file that changed since. What it
/// returns takes the entities of the file that the reader finds.
StepEntityMap &NoteStepFileRead(const std::string &fileName);

/// Writes `edited`, the model of the STEP file `modelFile` (the caller
/// checks that it is one) as edits left it, to the STEP file `stepFile`:
/// the file's text with its styling edited (StepTextEdit.h) when the edits
/// are of colours alone and `writing` does not ask for a rewrite, else
/// through Open CASCADE's writer (StepWriter.h). `note` says which writer
/// wrote it, in one line. False with one line in `error`, and `badFile` set
/// when the input, or an edit a STEP file cannot hold, is at fault.
bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    const StepWriting &writing, const std::string &stepFile,
                    std::string &error, bool &badFile, std::string &note);

} // namespace matvisu
