// Reads STEP files (AP203, AP214, AP242) through Open CASCADE: the read
// (StepReader.cpp), and the child process that runs it (StepChildReader.cpp).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <TDocStd_Document.hxx>
#include <XSControl_WorkSession.hxx>

#include "client/Model.h"
#include "step/StepEntityMap.h"
#include "step/StepReadOptions.h"

namespace matvisu {

class XcafModel;

/// How long the STEP reader may take on a file of `bytes` bytes unless told
/// otherwise: 60 s, and 10 s more per megabyte. The reader reads a
/// megabyte in well under a second, so only a reader stuck in a loop, or
/// one slowed a hundredfold, reaches it.
std::chrono::milliseconds DefaultStepTimeout(std::uintmax_t bytes);

/// How the uses of products were placed: before Open CASCADE's reader ran
/// (see UsageBinder.h), or by it.
struct StepUses {
  std::size_t bound = 0;
  std::size_t unbound = 0;
};

/// Reads `fileName` into a new XCAF document, with names, colours, layers
/// and colours of occurrences in context, in this process. False, with one
/// line in `error` (without the file name), for a file that is empty,
/// binary, not STEP, truncated or malformed, whose assembly contains
/// itself, or that gives no shape. Open CASCADE may crash on some malformed
/// files: LoadStepModelFile reads in a child process instead. `uses`, when
/// given, tells how the uses were placed; MATVISU_STEP_READER=plain in the
/// environment leaves them all to Open CASCADE's reader (they count as
/// neither). `session`, when given, keeps the reader's work session: its
/// model of the file's entities and the transfer that bound them to shapes.
bool ReadStepDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error, StepUses *uses = nullptr,
                      Handle(XSControl_WorkSession) *session = nullptr);

/// What a reader child does, once asked, with the document it read and the
/// walk its model came from: it runs in the child, takes the request's text
/// and returns the answer's.
using StepDocumentJob = std::function<std::string(
    const Handle(TDocStd_Document) &, const XcafModel &, const std::string &request)>;

/// A reader child that handed its model back and keeps its document for one
/// job, so that one read of the file serves the model and what the job makes
/// of its shapes. The job has no time limit, and a crash in it ends the
/// child alone.
class KeptStepReader {
public:
  KeptStepReader(pid_t child, int requestFd, int answerFd)
      : _Child(child), _RequestFd(requestFd), _AnswerFd(answerFd) {}
  /// A child never asked is told to end; waits for it.
  ~KeptStepReader();
  KeptStepReader(const KeptStepReader &) = delete;
  KeptStepReader &operator=(const KeptStepReader &) = delete;

  /// Runs the job on `request` in the child, once: its answer, or false with
  /// one line in `error` when the child ended without one.
  bool Ask(const std::string &request, std::string &answer, std::string &error);

private:
  void Close();
  pid_t _Child;
  int _RequestFd;
  int _AnswerFd;
};

/// The job a reader child is kept for, and the child once it is.
struct StepDocumentKeeping {
  StepDocumentJob job;
  std::unique_ptr<KeptStepReader> reader;
};

/// The model of the STEP file `fileName` (see XcafModel.h): by the structure
/// reader (StepStructure.h) in this process when it reads the file, else
/// read in a child process that hands it back in the JSON model format
/// (MATVISU_STEP_READER=full: always so; =structure: never); null, with one line
/// "FILE: what is wrong" in `error`, for a bad file, a reader that crashed,
/// or one still reading after the options' time limit (it is killed). Its
/// steps go to the options' progress as it reads. `entities`, when given,
/// takes the entities of the file that stand for the model's references
/// and instances (see StepEntityMap.h), as either reader finds them. With
/// `keeping`, always by the child, which stays for `keeping->job` in
/// `keeping->reader` once it handed the model back.
std::shared_ptr<const Model> LoadStepModelFile(const std::string &fileName,
                                               std::string &error,
                                               const StepReadOptions &options = {},
                                               StepEntityMap *entities = nullptr,
                                               StepDocumentKeeping *keeping = nullptr);

} // namespace matvisu
