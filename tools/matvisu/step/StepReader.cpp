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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// ---- The child reader ------------------------------------------------------

// "ok\n" and the JSON model, or "error\n" and the line.
std::string ChildAnswer(const std::string &fileName) {
  Handle(TDocStd_Document) document;
  std::string error;
  XcafModel model;
  if (!ReadStepDocument(fileName, document, error) ||
      !model.Build(document, std::filesystem::path(fileName).stem().string(), error))
    return "error\n" + error;
  return "ok\n" + ModelJson(model.GetModel());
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
// goes to `fd`, and nothing of the parent's (buffers, atexit, crash
// handlers) runs at exit.
[[noreturn]] void RunChild(const std::string &fileName, int fd) {
  RestoreDefaultCrashHandling();
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  Message::DefaultMessenger()->ChangePrinters().Clear();
  _exit(WriteAll(fd, ChildAnswer(fileName)) ? 0 : 1);
}

// Everything the child writes until it closes its end, into `text`; false
// when the child is still writing at `deadline`.
bool ReadAll(int fd, std::chrono::steady_clock::time_point deadline, std::string &text) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int polled =
        poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled == 0)
      return false;
    const ssize_t count = polled < 0 ? -1 : read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return true;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

std::string TookTooLong(std::chrono::milliseconds timeout) {
  const std::string limit = timeout.count() % 1000 == 0
                                ? std::to_string(timeout.count() / 1000) + " s"
                                : std::to_string(timeout.count()) + " ms";
  return "the STEP reader took longer than " + limit + " and was stopped";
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
                      std::string &error) {
  if (!CheckStepText(fileName, error))
    return false;
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  reader.SetSHUOMode(true); // without it, colours of occurrences in context are dropped
  if (reader.ReadFile(fileName.c_str()) != IFSelect_RetDone) {
    const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
    if (!model.IsNull() && !CheckSyntax(model, error))
      return false;
    return Fail(error, "malformed STEP: the file cannot be parsed");
  }
  const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
  if (!CheckSyntax(model, error) || !CheckNoProductContainsItself(model, error))
    return false;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!reader.Transfer(document))
    return Fail(error, "no shape in the file");
  return true;
}

std::shared_ptr<const Model> LoadStepModelFile(const std::string &fileName,
                                               std::string &error,
                                               std::chrono::milliseconds timeout) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = fileName + ": cannot start the STEP reader: " + std::strerror(errno);
    return nullptr;
  }
  std::fflush(nullptr); // a child's copy of the buffers must not be written twice
  const pid_t child = fork();
  if (child == 0)
    RunChild(fileName, pipeEnds[1]);
  close(pipeEnds[1]);
  std::string answer;
  const bool finished =
      child < 0 ||
      ReadAll(pipeEnds[0], std::chrono::steady_clock::now() + timeout, answer);
  close(pipeEnds[0]);
  if (!finished)
    kill(child, SIGKILL);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::shared_ptr<const Model> model;
  if (child < 0)
    error = std::string("cannot start the STEP reader: ") + std::strerror(errno);
  else if (!finished)
    error = TookTooLong(timeout);
  else if (answer.rfind("ok\n", 0) == 0)
    model = LoadModel(answer.substr(3), error);
  else if (answer.rfind("error\n", 0) == 0)
    error = answer.substr(6);
  else
    error = Died(status);
  if (!model)
    error = fileName + ": " + error;
  return model;
}

} // namespace matvisu
