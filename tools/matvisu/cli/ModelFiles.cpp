/*
 * Decides from a file's name, or failing that its first bytes, which reader gets it, and returns
 * the same kind of model either way. LoadAnyModelFile sends JSON to LoadModelFile and the rest
 * through the Open CASCADE module, if the build has it. The timeout and the wish to draw are state
 * of the whole process, copied into the options at each load, so their setters must run before the
 * load they are meant for.
 */
#include "cli/ModelFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

#include "client/ModelLoader.h"
#include "client/Progress.h"
#include "client/StepHeader.h"
#ifdef MATVISU_HAVE_STEP
#include "occt/OcctModule.h"
#endif

namespace matvisu {
namespace {

// Only text is folded, so end must be given in lower case: "A.STP" matches ".stp".
bool EndsWith(const std::string &text, const char *end) {
  const std::size_t length = std::strlen(end);
  // The length is tested first, as text.end() - length would otherwise point before the start.
  return text.size() >= length &&
         std::equal(text.end() - length, text.end(), end, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Regular files only: reading the start of a pipe would take it away from
// the loader.
bool StartsWithStepHeader(const std::string &fileName) {
  struct stat status;
  if (stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  std::ifstream file(fileName, std::ios::binary);
  StepHeaderRecogniser recogniser;
  StepStart seen = StepStart::Undecided;
  // Reads no further than the decision needs. A file that cannot be opened, or ends undecided, is
  // not STEP.
  for (char c; seen == StepStart::Undecided && file.get(c);)
    seen = recogniser.Take(c);
  return seen == StepStart::Step;
}

// Empty until --step-timeout is given, which differs from a limit of none.
std::optional<std::chrono::milliseconds> s_StepTimeout;
bool s_StepFilesDrawn = false;

// The --step-timeout limit, and the reader's steps on the progress line when
// one is drawn.
StepReadOptions StepReadOptionsOfCommand() {
  StepReadOptions options;
  options.timeout = s_StepTimeout;
  options.drawn = s_StepFilesDrawn;
  if (Progress::Shown()) {
    options.beginStep = [](const std::string &what, const char *units) {
      Progress::BeginCurrent(what, units);
    };
    options.advance = [](std::size_t units) { Progress::Advance(units); };
  }
  return options;
}

} // namespace

void SetStepTimeout(std::chrono::milliseconds timeout) { s_StepTimeout = timeout; }

void ReadStepFilesToDraw() { s_StepFilesDrawn = true; }

bool IsStepFile(const std::string &fileName) {
  return EndsWith(fileName, ".step") || EndsWith(fileName, ".stp") ||
         IsIgesFileName(fileName) || StartsWithStepHeader(fileName);
}

std::shared_ptr<const Model> LoadAnyModelFile(const std::string &fileName,
                                              std::string &error,
                                              std::uint64_t maxFileSize) {
  if (!IsStepFile(fileName))
    return LoadModelFile(fileName, error, maxFileSize);
#ifdef MATVISU_HAVE_STEP
  struct stat status;
  // Checked here because the module's reader is not passed the limit. A failed stat is left for
  // the reader to report.
  if (stat(fileName.c_str(), &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) > maxFileSize) {
    error = fileName + ": the file is larger than " + std::to_string(maxFileSize) +
            " bytes, the limit (see --max-size)";
    return nullptr;
  }
  const OcctModule *occt = OpenOcctModule(error);
  if (!occt) {
    error = fileName + ": " + error;
    return nullptr;
  }
  return occt->LoadStepModelFile(fileName, error, StepReadOptionsOfCommand());
#else
  error = fileName + ": a STEP file, and this matvisu was built without Open CASCADE";
  return nullptr;
#endif
}

} // namespace matvisu
