/*
 * Writes the edited model of a STEP file, by editing the file's own text where that works and
 * otherwise by reading the file again and writing it through Open CASCADE. Both ways lean on a
 * table kept for the life of the process, which NoteStepFileRead fills with a file's size, change
 * time and entities as the model is read. WriteStepModel compares that state with the disk before
 * it starts, and each way checks again once it has the content in hand, so that edits do not land
 * on a file other than the one they were made for.
 */
#include "occt/StepModelFiles.h"

#include <sys/stat.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <XCAFApp_Application.hxx>

#include <filesystem>
#include <map>
#include <utility>

#include "client/ModelWriter.h"
#include "step/StepReader.h"
#include "step/StepTextEdit.h"

namespace matvisu {
namespace {

// A file's size and time of change, which tell that it changed.
using FileState = std::pair<off_t, std::pair<time_t, long>>;

struct FileRead {
  FileState state;
  StepEntityMap entities;
};

// References into a std::map survive later insertions, so the entities NoteStepFileRead hands out
// stay valid while other files are noted.
std::map<std::string, FileRead> &FilesRead() {
  static std::map<std::string, FileRead> read;
  return read;
}

bool StateOf(const std::string &fileName, FileState &state) {
  struct stat status;
  if (stat(fileName.c_str(), &status) != 0)
    return false;
  state = {status.st_size, {status.st_mtim.tv_sec, status.st_mtim.tv_nsec}};
  return true;
}

// A file that was never noted counts as unchanged, there being nothing to compare; a noted one
// that can no longer be queried counts as changed.
bool Unchanged(const std::string &fileName) {
  const auto noted = FilesRead().find(fileName);
  FileState now;
  return noted == FilesRead().end() ||
         (StateOf(fileName, now) && now == noted->second.state);
}

// The index of the file's text that the structure reader made, else one
// made now; null with the reason when the text is not indexed.
std::shared_ptr<const StepEntities> IndexOf(const std::string &fileName,
                                            const FileRead &read, std::string &reason) {
  if (read.entities.file)
    return read.entities.file;
  auto file = std::make_shared<StepEntities>();
  if (!file->Open(fileName, reason))
    return nullptr;
  return file;
}

// The edited model written as the file's text, with its styling edited;
// false with the reason in `reason` when the text edit cannot hold the
// edits.
bool WriteText(const std::string &modelFile, const Model &read, const Model &edited,
               const std::string &stepFile, std::string &reason, bool &failed,
               std::string &note) {
  const auto noted = FilesRead().find(modelFile);
  std::string summary;
  if (noted == FilesRead().end() || noted->second.entities.references.empty()) {
    reason = "the reader found none of its entities";
    return false;
  }
  const std::shared_ptr<const StepEntities> file =
      IndexOf(modelFile, noted->second, reason);
  // The index may have been made just now, after the caller's check. If 5000 bytes were noted and
  // the index covers 5200, the noted entities no longer fit the text, so this is a failure and not
  // a case for the other writer.
  if (file && static_cast<off_t>(file->Bytes()) != noted->second.state.first) {
    failed = true;
    reason = modelFile + ": the file changed since it was read; nothing written";
    return false;
  }
  if (!file)
    return false;
  switch (WriteStepTextEdit(file, noted->second.entities, read, edited, stepFile, reason,
                            summary)) {
  case TextEditStatus::Written:
    note = stepFile + ": the text of " + modelFile + " with its styling edited (" +
           summary + ")";
    return true;
  case TextEditStatus::Failed:
    failed = true;
    return false;
  // False with `failed` unset sends WriteStepModel on to Open CASCADE's writer.
  case TextEditStatus::NotForText:
    return false;
  }
  return false;
}

// Through Open CASCADE's writer, from the file read again in this process.
bool WriteAgain(const std::string &modelFile, const Model &read, const Model &edited,
                StepSchema schema, const std::string &stepFile, std::string &error,
                bool &badFile) {
  Handle(TDocStd_Document) document;
  XcafModel xcaf;
  bool done = ReadStepAgain(modelFile, read, document, xcaf, error, badFile);
  // Checked after the reading, since the file may have changed between the caller's check and this
  // second read.
  if (done && !Unchanged(modelFile)) {
    badFile = true;
    error = modelFile + ": the file changed since it was read; nothing written";
    done = false;
  }
  done =
      done && WriteEditedStep(document, xcaf, edited, schema, stepFile, error, badFile);
  // Closed on success and failure alike: a reading that fails late can leave a document open.
  if (!document.IsNull())
    XCAFApp_Application::GetApplication()->Close(document);
  return done;
}

} // namespace

StepEntityMap &NoteStepFileRead(const std::string &fileName) {
  FileRead &read = FilesRead()[fileName];
  // Drops the entities of an earlier reading of the same name. If the state cannot be had it stays
  // all zero.
  read = {};
  StateOf(fileName, read.state);
  return read.entities;
}

bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  // Set ahead so that a failed read or walk is blamed on the file; past that point a differing
  // model is the reader's fault.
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
                    const StepWriting &writing, const std::string &stepFile,
                    std::string &error, bool &badFile, std::string &note) {
  if (!Unchanged(modelFile)) {
    badFile = true;
    error = modelFile + ": the file changed since it was read; nothing written";
    return false;
  }
  std::string reason = "--rewrite asks for it";
  bool failed = false;
  if (!writing.rewrite &&
      WriteText(modelFile, read, edited, stepFile, reason, failed, note))
    return true;
  // A failed text edit ends here; only a refused one is written the other way.
  if (failed) {
    error = reason;
    badFile = true;
    return false;
  }
  note = stepFile + ": written again by Open CASCADE's writer (" + reason + ")";
  return WriteAgain(modelFile, read, edited, writing.schema, stepFile, error, badFile);
}

} // namespace matvisu
