#include "cli/ModelFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#ifdef MATVISU_HAVE_STEP
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <XCAFApp_Application.hxx>

#include <filesystem>

#include "step/StepReader.h"
#endif

namespace matvisu {
namespace {

bool EndsWith(const std::string &text, const char *end) {
  const std::size_t length = std::strlen(end);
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
  static const char header[] = "ISO-10303-21;";
  char start[sizeof header - 1] = {};
  std::ifstream file(fileName, std::ios::binary);
  return file.read(start, sizeof start) &&
         std::equal(start, start + sizeof start, header);
}

} // namespace

bool IsStepFile(const std::string &fileName) {
  return EndsWith(fileName, ".step") || EndsWith(fileName, ".stp") ||
         StartsWithStepHeader(fileName);
}

std::shared_ptr<const Model> LoadAnyModelFile(const std::string &fileName,
                                              std::string &error,
                                              std::uint64_t maxFileSize) {
  if (!IsStepFile(fileName))
    return LoadModelFile(fileName, error, maxFileSize);
#ifdef MATVISU_HAVE_STEP
  struct stat status;
  if (stat(fileName.c_str(), &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) > maxFileSize) {
    error = fileName + ": the file is larger than " + std::to_string(maxFileSize) +
            " bytes, the limit (see --max-size)";
    return nullptr;
  }
  return LoadStepModelFile(fileName, error);
#else
  error = fileName + ": a STEP file, and this matvisu was built without Open CASCADE";
  return nullptr;
#endif
}

#ifdef MATVISU_HAVE_STEP
bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  badFile = true;
  if (!ReadStepDocument(fileName, document, error) ||
      !xcaf.Build(document, std::filesystem::path(fileName).stem().string(), error)) {
    error = fileName + ": " + error;
    return false;
  }
  badFile = false;
  if (ModelJson(xcaf.GetModel()) != ModelJson(model)) {
    error = fileName + ": the STEP reader made another model the second time";
    return false;
  }
  return true;
}

bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    StepSchema schema, const std::string &stepFile, std::string &error,
                    bool &badFile) {
  badFile = true;
  if (!IsStepFile(modelFile)) {
    error = modelFile + ": not a STEP file; a JSON model has no shapes to write as STEP";
    return false;
  }
  Handle(TDocStd_Document) document;
  XcafModel xcaf;
  const bool done =
      ReadStepAgain(modelFile, read, document, xcaf, error, badFile) &&
      WriteEditedStep(document, xcaf, edited, schema, stepFile, error, badFile);
  if (!document.IsNull())
    XCAFApp_Application::GetApplication()->Close(document);
  return done;
}
#endif

} // namespace matvisu
