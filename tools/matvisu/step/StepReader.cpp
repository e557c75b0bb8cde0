#include "step/StepReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <XCAFApp_Application.hxx>
#include <XSControl_WorkSession.hxx>

#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "step/StepProgress.h"
#include "step/StepTextEdit.h"
#include "step/UsageBinder.h"
#include "step/XcafModel.h"

// Set by a sanitizer's runtime, when there is one, and called when it ends
// the process on an error it found.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace matvisu {
namespace {

// ---- What the text shows before Open CASCADE parses it -----------------

constexpr std::size_t kEndsRead = 4096;

bool Fail(std::string &error, std::string what) {
  error = std::move(what);
  return false;
}

std::string Trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Empty, binary, foreign and cut-off files are told apart from their first
// and last few kilobytes, which the parser would report less clearly.
bool CheckStepText(const std::string &fileName, std::string &error) {
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file)
    return Fail(error, std::string("cannot read: ") + std::strerror(errno));
  const std::streamoff size = file.tellg();
  if (size <= 0)
    return Fail(error, "empty file");
  std::string start(static_cast<std::size_t>(std::min<std::streamoff>(size, kEndsRead)),
                    '\0');
  std::string end = start;
  file.seekg(0);
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  file.seekg(size - static_cast<std::streamoff>(end.size()));
  file.read(end.data(), static_cast<std::streamsize>(end.size()));
  if (!file)
    return Fail(error, std::string("cannot read: ") + std::strerror(errno));
  if (start.find('\0') != std::string::npos)
    return Fail(error, "binary data, not a STEP file");
  if (Trimmed(start).rfind("ISO-10303-21;", 0) != 0)
    return Fail(error, "not a STEP file: it does not start with ISO-10303-21;");
  const std::string last = Trimmed(end);
  static const std::string endMark = "END-ISO-10303-21;";
  if (last.size() < endMark.size() ||
      last.compare(last.size() - endMark.size(), endMark.size(), endMark) != 0)
    return Fail(error, "truncated: it does not end with END-ISO-10303-21;");
  return true;
}

// ---- What the parsed entities show ---------------------------------------

// The first syntax error the parser noted, as it words it.
bool CheckSyntax(const Handle(Interface_InterfaceModel) & model, std::string &error) {
  const Handle(Interface_Check) &check = model->GlobalCheck();
  if (check.IsNull() || check->NbFails() == 0)
    return true;
  std::string message = check->CFail(1);
  static const std::string prefix = "Undefined Parsing: ";
  if (message.rfind(prefix, 0) == 0)
    message.erase(0, prefix.size());
  return Fail(error, "malformed STEP: " + message);
}

std::string ProductName(const Handle(StepBasic_ProductDefinition) & definition) {
  if (definition->Formation().IsNull() || definition->Formation()->OfProduct().IsNull() ||
      definition->Formation()->OfProduct()->Name().IsNull())
    return "unnamed";
  return definition->Formation()->OfProduct()->Name()->ToCString();
}

// The reader recurses through assembly usages without a guard: a product
// that contains itself would exhaust its stack.
bool CheckNoProductContainsItself(const Handle(Interface_InterfaceModel) & model,
                                  std::string &error) {
  std::map<Standard_Integer, std::vector<Handle(StepBasic_ProductDefinition)>> sons;
  std::map<Standard_Integer, Handle(StepBasic_ProductDefinition)> definitions;
  for (Standard_Integer number = 1; number <= model->NbEntities(); ++number) {
    auto usage =
        Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(model->Value(number));
    if (usage.IsNull() || usage->RelatingProductDefinition().IsNull() ||
        usage->RelatedProductDefinition().IsNull())
      continue;
    const Standard_Integer father = model->Number(usage->RelatingProductDefinition());
    sons[father].push_back(usage->RelatedProductDefinition());
    definitions[father] = usage->RelatingProductDefinition();
  }
  enum class Mark { Open, Done };
  std::map<Standard_Integer, Mark> marks;
  for (const auto &[start, unused] : sons) {
    if (marks.count(start))
      continue;
    std::vector<std::pair<Standard_Integer, std::size_t>> open{{start, 0}};
    marks[start] = Mark::Open;
    while (!open.empty()) {
      auto &[definition, next] = open.back();
      const auto &itsSons = sons[definition];
      if (next == itsSons.size()) {
        marks[definition] = Mark::Done;
        open.pop_back();
        continue;
      }
      const Handle(StepBasic_ProductDefinition) &son = itsSons[next++];
      const Standard_Integer number = model->Number(son);
      auto mark = marks.find(number);
      if (mark == marks.end()) {
        marks[number] = Mark::Open;
        open.emplace_back(number, 0);
      } else if (mark->second == Mark::Open) {
        std::string chain;
        auto first = std::find_if(open.begin(), open.end(), [&](const auto &entry) {
          return entry.first == number;
        });
        for (auto entry = first; entry != open.end(); ++entry)
          chain += ProductName(definitions[entry->first]) + " > ";
        return Fail(error, "the assembly contains itself: " + chain + ProductName(son));
      }
    }
  }
  return true;
}

// MATVISU_STEP_READER=plain: Open CASCADE's reader alone, to compare with.
bool PlainReaderAsked() {
  const char *reader = std::getenv("MATVISU_STEP_READER");
  return reader && std::strcmp(reader, "plain") == 0;
}

// ---- The child reader ------------------------------------------------------

// "ok\n", the length of the entity map's text on a line, that text and the
// JSON model; or "error\n" and the line.
std::string ChildAnswer(const std::string &fileName) {
  Handle(TDocStd_Document) document;
  Handle(XSControl_WorkSession) session;
  std::string error;
  XcafModel model;
  if (!ReadStepDocument(fileName, document, error, nullptr, &session))
    return "error\n" + error;
  StepProgress::Begin("walking the document", "occurrences");
  if (!model.Build(document, std::filesystem::path(fileName).stem().string(), error))
    return "error\n" + error;
  const std::string entities = StepEntityMapText(MapStepEntities(session, model));
  return "ok\n" + std::to_string(entities.size()) + "\n" + entities +
         ModelJson(model.GetModel());
}

bool WriteAll(int fd, const std::string &text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// A crash of the reader must end the child as a crash, for the parent to
// tell: a handler inherited from the parent (a fuzzer's, a sanitizer's)
// would report it as the parent's own, or end the child some other way.
void RestoreDefaultCrashHandling() {
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    std::signal(signal, SIG_DFL);
  if (__sanitizer_set_death_callback)
    __sanitizer_set_death_callback(nullptr);
}

// Runs in the forked child: Open CASCADE's messages go nowhere, the answer
// goes to `fd`, its progress to `progressFd` (when not -1), and nothing of
// the parent's (buffers, atexit, crash handlers) runs at exit.
[[noreturn]] void RunChild(const std::string &fileName, int fd, int progressFd) {
  RestoreDefaultCrashHandling();
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  Message::DefaultMessenger()->ChangePrinters().Clear();
  if (progressFd >= 0)
    StepProgress::SendTo(progressFd);
  _exit(WriteAll(fd, ChildAnswer(fileName)) ? 0 : 1);
}

// The units of a step the child names, as the literal the progress line
// keeps.
const char *UnitsLiteral(const std::string &units) {
  for (const char *known : {"bytes", "uses", "entities", "occurrences"})
    if (units == known)
      return known;
  return "units";
}

// The child's answer as it comes, and its progress passed on to the current
// progress line. While the child parses, which Open CASCADE does without
// telling, the count is how far the child has read into the file.
class ChildWatch {
public:
  ChildWatch(pid_t child, const std::string &fileName, int answerFd, int progressFd,
             const StepReadOptions &options)
      : _Child(child), _FileName(fileName), _AnswerFd(answerFd), _ProgressFd(progressFd),
        _Options(options) {}

  // Everything the child writes until it closes its answer's end, into
  // `answer`; false when the child is still writing at `deadline`.
  bool Wait(std::chrono::steady_clock::time_point deadline, std::string &answer) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline)
        return false;
      pollfd ready[2] = {{_AnswerFd, POLLIN, 0}, {_ProgressFd, POLLIN, 0}};
      const int polled = poll(ready, 2, PollTime(now, deadline));
      if (polled < 0 && errno != EINTR)
        return true; // as a child that died: no answer
      if (polled > 0 && ready[1].revents)
        TakeProgress();
      if (polled > 0 && ready[0].revents && !TakeAnswer(answer))
        return true;
      if (Parsing())
        ShowBytesRead();
    }
  }

private:
  // Until the deadline, and a look at the file position every 200 ms while
  // the child parses.
  int PollTime(std::chrono::steady_clock::time_point now,
               std::chrono::steady_clock::time_point deadline) const {
    const int parseTick = Parsing() ? 200 : std::numeric_limits<int>::max();
    if (deadline == std::chrono::steady_clock::time_point::max())
      return Parsing() ? parseTick : -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, parseTick));
  }

  // False at the end of the answer.
  bool TakeAnswer(std::string &answer) {
    char buffer[65536];
    ssize_t count;
    while ((count = read(_AnswerFd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (count <= 0)
      return false;
    answer.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  void TakeProgress() {
    char buffer[4096];
    const ssize_t count = read(_ProgressFd, buffer, sizeof buffer);
    if (count <= 0) {
      if (count == 0 || errno != EINTR)
        _ProgressFd = -1; // poll leaves a negative descriptor alone
      return;
    }
    if (!_Progress.Read(buffer, static_cast<std::size_t>(count)))
      return;
    if (_Progress.Steps() != _StepsShown) {
      _StepsShown = _Progress.Steps();
      _CountShown = 0;
      _Options.beginStep(_Progress.Current().what,
                         UnitsLiteral(_Progress.Current().units));
    }
    Show(_Progress.Current().count);
  }

  void Show(std::size_t count) {
    if (count > _CountShown)
      _Options.advance(count - _CountShown);
    _CountShown = std::max(_CountShown, count);
  }

  bool Parsing() const {
    return _ProgressFd >= 0 && _Progress.Steps() == 1 &&
           _Progress.Current().units == "bytes";
  }

  // How far the child has read into the file, from /proc.
  void ShowBytesRead() {
    const std::string process = "/proc/" + std::to_string(_Child);
    if (_FileFd.empty())
      _FileFd = DescriptorOf(process);
    if (_FileFd.empty())
      return;
    std::ifstream info(process + "/fdinfo/" + _FileFd);
    std::string field;
    std::size_t position = 0;
    if (info >> field >> position && field == "pos:")
      Show(position);
  }

  // The child's descriptor of the file, or "" while it has none open. The
  // child may end at any time: every error is "none".
  std::string DescriptorOf(const std::string &process) const {
    std::error_code failed;
    const std::filesystem::path file = std::filesystem::canonical(_FileName, failed);
    std::filesystem::directory_iterator entry(process + "/fd", failed);
    for (; !failed && entry != std::filesystem::directory_iterator();
         entry.increment(failed)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry->path(), unreadable) == file && !unreadable)
        return entry->path().filename().string();
    }
    return "";
  }

  pid_t _Child;
  std::string _FileName;
  int _AnswerFd;
  int _ProgressFd;
  const StepReadOptions &_Options;
  StepProgressReader _Progress;
  std::size_t _StepsShown = 0;
  std::size_t _CountShown = 0;
  std::string _FileFd;
};

std::string TookTooLong(std::chrono::milliseconds timeout) {
  const std::string limit = timeout.count() % 1000 == 0
                                ? std::to_string(timeout.count() / 1000) + " s"
                                : std::to_string(timeout.count()) + " ms";
  return "the STEP reader took longer than " + limit +
         " and was stopped (--step-timeout SECONDS sets the limit, 0 none)";
}

std::chrono::milliseconds TimeoutFor(const std::string &fileName,
                                     const StepReadOptions &options) {
  if (options.timeout)
    return *options.timeout;
  std::error_code failed;
  const std::uintmax_t bytes = std::filesystem::file_size(fileName, failed);
  return DefaultStepTimeout(failed ? 0 : bytes);
}

// The end of `timeout` from now; none for kNoStepTimeout.
std::chrono::steady_clock::time_point Deadline(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  return timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::time_point::max() - now)
             ? std::chrono::steady_clock::time_point::max()
             : now + timeout;
}

// A pipe for the child's progress, when a progress line is drawn: both
// ends -1 otherwise.
void OpenProgressPipe(const StepReadOptions &options, int ends[2]) {
  ends[0] = ends[1] = -1;
  if (options.beginStep && options.advance && pipe2(ends, O_CLOEXEC) != 0)
    ends[0] = ends[1] = -1;
}

void CloseIfOpen(int fd) {
  if (fd >= 0)
    close(fd);
}

// The model the child wrote after "ok\n".
std::shared_ptr<const Model> LoadAnswer(const std::string &answer,
                                        const StepReadOptions &options,
                                        StepEntityMap *entities, std::string &error) {
  if (options.beginStep)
    options.beginStep("reading the model", "bytes");
  const std::size_t lineEnd = answer.find('\n', 3);
  const std::size_t length = std::strtoull(answer.c_str() + 3, nullptr, 10);
  if (lineEnd == std::string::npos || answer.size() - lineEnd - 1 < length) {
    error = "the STEP reader's answer is cut short";
    return nullptr;
  }
  if (entities && !ParseStepEntityMap(
                      std::string_view(answer).substr(lineEnd + 1, length), *entities))
    *entities = {};
  return LoadModel(answer.substr(lineEnd + 1 + length), error);
}

std::string Died(int status) {
  if (WIFSIGNALED(status))
    return "the STEP reader crashed (signal " + std::to_string(WTERMSIG(status)) + ", " +
           strsignal(WTERMSIG(status)) + ")";
  return "the STEP reader crashed (exit status " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ", no answer)";
}

} // namespace

bool ReadStepDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error, StepUses *uses,
                      Handle(XSControl_WorkSession) * session) {
  if (!CheckStepText(fileName, error))
    return false;
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  reader.SetSHUOMode(true); // without it, colours of occurrences in context are dropped
  StepProgress::Begin("parsing " + fileName, "bytes");
  if (reader.ReadFile(fileName.c_str()) != IFSelect_RetDone) {
    const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
    if (!model.IsNull() && !CheckSyntax(model, error))
      return false;
    return Fail(error, "malformed STEP: the file cannot be parsed");
  }
  const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
  if (!CheckSyntax(model, error) || !CheckNoProductContainsItself(model, error))
    return false;
  const Handle(UsageBinder) binder =
      PlainReaderAsked() ? nullptr : InstallUsageBinder(reader);
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  StepProgress::Begin(kTransferStep, "entities");
  Handle(TransferProgress) progress =
      new TransferProgress(static_cast<std::size_t>(model->NbEntities()));
  const bool transferred = reader.Transfer(document, progress->Start());
  if (uses && binder)
    *uses = {binder->BoundUses(), binder->UnboundUses()};
  if (session)
    *session = reader.Reader().WS();
  return transferred || Fail(error, "no shape in the file");
}

std::chrono::milliseconds DefaultStepTimeout(std::uintmax_t bytes) {
  constexpr std::uintmax_t kMegabyte = 1000 * 1000;
  return std::chrono::seconds(60) +
         std::chrono::milliseconds(bytes * 10 * 1000 / kMegabyte);
}

std::shared_ptr<const Model> LoadStepModelFile(const std::string &fileName,
                                               std::string &error,
                                               const StepReadOptions &options,
                                               StepEntityMap *entities) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = fileName + ": cannot start the STEP reader: " + std::strerror(errno);
    return nullptr;
  }
  int progressEnds[2];
  OpenProgressPipe(options, progressEnds);
  std::fflush(nullptr); // a child's copy of the buffers must not be written twice
  const pid_t child = fork();
  if (child == 0)
    RunChild(fileName, pipeEnds[1], progressEnds[1]);
  close(pipeEnds[1]);
  CloseIfOpen(progressEnds[1]);
  std::string answer;
  const std::chrono::milliseconds limit = TimeoutFor(fileName, options);
  const bool finished =
      child < 0 || ChildWatch(child, fileName, pipeEnds[0], progressEnds[0], options)
                       .Wait(Deadline(limit), answer);
  close(pipeEnds[0]);
  CloseIfOpen(progressEnds[0]);
  if (!finished)
    kill(child, SIGKILL);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::shared_ptr<const Model> model;
  if (child < 0)
    error = std::string("cannot start the STEP reader: ") + std::strerror(errno);
  else if (!finished)
    error = TookTooLong(limit);
  else if (answer.rfind("ok\n", 0) == 0)
    model = LoadAnswer(answer, options, entities, error);
  else if (answer.rfind("error\n", 0) == 0)
    error = answer.substr(6);
  else
    error = Died(status);
  if (!model)
    error = fileName + ": " + error;
  return model;
}

} // namespace matvisu
