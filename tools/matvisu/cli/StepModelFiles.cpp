/*
 * Saves an edited model as STEP, starting from the file it was read from. Noting a file's state at
 * the first read lets WriteStepModel refuse a file changed since; it then reads the file again for
 * the Open CASCADE document and session that the model alone does not carry. The edits go into the
 * file's own text when they can, and through Open CASCADE's writer otherwise. Along the way
 * badFile tells trouble with the input file from other failures.
 */
#include "cli/StepModelFiles.h"

#include <sys/stat.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <XCAFApp_Application.hxx>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "client/ModelWriter.h"
#include "step/StepReader.h"
#include "step/StepTextEdit.h"

namespace matvisu {
namespace {

// A file's size and time of change, which tell that it changed.
using FileState = std::pair<off_t, std::pair<time_t, long>>;

std::map<std::string, FileState> &FilesRead() {
  static std::map<std::string, FileState> read;
  return read;
}

bool StateOf(const std::string &fileName, FileState &state) {
  struct stat status;
  if (stat(fileName.c_str(), &status) != 0)
    return false;
  // Nanoseconds tell apart two saves within one second that leave the size the same, where the
  // file system records them.
  state = {status.st_size, {status.st_mtim.tv_sec, status.st_mtim.tv_nsec}};
  return true;
}

// A name never noted counts as unchanged, and a noted file that can no longer be examined as
// changed. The lookup is by exact spelling: "a.step" and "./a.step" are two entries.
bool Unchanged(const std::string &fileName) {
  const auto noted = FilesRead().find(fileName);
  FileState now;
  return noted == FilesRead().end() || (StateOf(fileName, now) && now == noted->second);
}

bool ReadText(const std::string &fileName, std::string &text) {
  std::ifstream file(fileName, std::ios::binary);
  std::ostringstream buffer;
  buffer << file.rdbuf();
  text = buffer.str();
  // An empty file sets the fail bit of buffer, not of file, so it gives true and empty text; a
  // file that cannot be opened gives false.
  return static_cast<bool>(file);
}

// The edited model written as the file's text, with its styling edited; or,
// when the text edit cannot hold the edits, through Open CASCADE's writer.
bool WriteEdited(const std::string &modelFile, const std::string &text,
                 const Handle(XSControl_WorkSession) & session,
                 const Handle(TDocStd_Document) & document, const XcafModel &xcaf,
                 const Model &edited, const StepWriting &writing,
                 const std::string &stepFile, std::string &error, bool &badFile,
                 std::string &note) {
  std::string reason = "--rewrite asks for it";
  if (!writing.rewrite) {
    std::string summary;
    switch (WriteStepTextEdit(text, session, xcaf, edited, stepFile, reason, summary)) {
    case TextEditStatus::Written:
      note = stepFile + ": the text of " + modelFile + " with its styling edited (" +
             summary + ")";
      return true;
    case TextEditStatus::Failed:
      error = reason;
      return false;
    case TextEditStatus::NotForText:
      break;
    }
  }
  // Set before the writer runs, so the note holds only if this returns true.
  note = stepFile + ": written again by Open CASCADE's writer (" + reason + ")";
  return WriteEditedStep(document, xcaf, edited, writing.schema, stepFile, error,
                         badFile);
}

} // namespace

void NoteStepFileRead(const std::string &fileName) {
  FileState state;
  if (StateOf(fileName, state))
    FilesRead()[fileName] = state;
}

bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile,
                   Handle(XSControl_WorkSession) * session) {
  // The default messenger serves the whole process, and its printers are not put back afterwards.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  badFile = true;
  if (!ReadStepDocument(fileName, document, error, nullptr, session) ||
      !xcaf.Build(document, std::filesystem::path(fileName).stem().string(), error)) {
    error = fileName + ": " + error;
    return false;
  }
  badFile = false;
  // The edits were made on the first reading, so they fit this document only if both readings give
  // the same JSON.
  if (ModelJson(xcaf.GetModel()) != ModelJson(model)) {
    error = fileName + ": the STEP reader made another model the second time";
    return false;
  }
  return true;
}

bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    const StepWriting &writing, const std::string &stepFile,
                    std::string &error, bool &badFile, std::string &note) {
  std::string text;
  if (!Unchanged(modelFile) || (!writing.rewrite && !ReadText(modelFile, text))) {
    badFile = true;
    error = modelFile + ": the file changed since it was read; nothing written";
    return false;
  }
  Handle(TDocStd_Document) document;
  Handle(XSControl_WorkSession) session;
  XcafModel xcaf;
  bool done = ReadStepAgain(modelFile, read, document, xcaf, error, badFile, &session);
  // The text and the document come from two separate reads; this second check catches a save
  // between them, which would pair one version's text with another's session.
  if (done && !Unchanged(modelFile)) {
    badFile = true;
    error = modelFile + ": the file changed since it was read; nothing written";
    done = false;
  }
  done = done && WriteEdited(modelFile, text, session, document, xcaf, edited, writing,
                             stepFile, error, badFile, note);
  if (!document.IsNull())
    XCAFApp_Application::GetApplication()->Close(document);
  return done;
}

} // namespace matvisu
