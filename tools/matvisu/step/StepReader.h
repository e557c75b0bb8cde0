// Reads STEP files (AP203, AP214, AP242) through Open CASCADE.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <TDocStd_Document.hxx>

#include "client/Model.h"

namespace matvisu {

/// How long the STEP reader may take on one file: a generous bound, since a
/// large assembly takes seconds, that only a reader stuck in a loop reaches.
constexpr std::chrono::milliseconds kDefaultStepTimeout = std::chrono::seconds(60);

/// Reads `fileName` into a new XCAF document, with names, colours, layers
/// and colours of occurrences in context, in this process. False, with one
/// line in `error` (without the file name), for a file that is empty,
/// binary, not STEP, truncated or malformed, whose assembly contains
/// itself, or that gives no shape. Open CASCADE may crash on some malformed
/// files: LoadStepModelFile reads in a child process instead.
bool ReadStepDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error);

/// The model of the STEP file `fileName` (see XcafModel.h), read in a child
/// process that hands it back in the JSON model format; null, with one line
/// "FILE: what is wrong" in `error`, for a bad file, a reader that crashed,
/// or one still reading after `timeout` (it is killed).
std::shared_ptr<const Model>
LoadStepModelFile(const std::string &fileName, std::string &error,
                  std::chrono::milliseconds timeout = kDefaultStepTimeout);

} // namespace matvisu
