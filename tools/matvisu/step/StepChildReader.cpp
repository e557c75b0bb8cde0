// The STEP reader in a child process: the child reads the file (see
// ReadStepDocument) and hands its model back as JSON, with the entities that
// stand for its references and instances (StepEntityMap.h), while the parent
// passes on its progress, and kills it at its time limit. A kept child then
// waits for one job on its document (KeptStepReader). A file that the
// structure reader (StepStructure.h) reads needs no child.
#include "step/StepReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <Message.hxx>
#include <Message_Messenger.hxx>

#include "client/ModelLoader.h"
#include "client/ModelWriter.h"
#include "client/StepHeader.h"
#include "step/StepProgress.h"
#include "step/StepStructure.h"
#include "step/StepTextEdit.h"
#include "step/XcafModel.h"

// Set by a sanitizer's runtime, when there is one, and called when it ends
// the process on an error it found.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace matvisu {
namespace {

// "ok\n", the length of the entity map's text on a line, that text and the
// JSON model, which `model` walked from `document`; or "error\n" and the
// line.
std::string ChildAnswer(const std::string &fileName, Handle(TDocStd_Document) & document,
                        XcafModel &model) {
  Handle(XSControl_WorkSession) session;
  std::string error;
  if (!ReadStepDocument(fileName, document, error, nullptr, &session))
    return "error\n" + error;
  StepProgress::Begin("walking the document", "occurrences");
  if (!model.Build(document, std::filesystem::path(fileName).stem().string(), error))
    return "error\n" + error;
  const std::string entities = StepEntityMapText(MapStepEntities(session, model));
  return "ok\n" + std::to_string(entities.size()) + "\n" + entities +
         ModelJson(model.GetModel());
}

void CloseIfOpen(int fd) {
  if (fd >= 0)
    close(fd);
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

// Everything until the other end is closed.
bool ReadAll(int fd, std::string &text) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return count == 0;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

// The ends of the pipes a child uses: it writes its answer and its progress
// (-1 without a progress line); a kept child also reads its job's request
// and writes the job's answer. `others` are the parent's ends, which the
// child closes: with a copy of the request's end it would wait forever.
struct ChildEnds {
  int answer = -1;
  int progress = -1;
  int request = -1;
  int jobAnswer = -1;
  std::vector<int> others;
};

// A crash of the reader must end the child as a crash, for the parent to
// tell: a handler inherited from the parent (a fuzzer's, a sanitizer's)
// would report it as the parent's own, or end the child some other way.
void RestoreDefaultCrashHandling() {
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    std::signal(signal, SIG_DFL);
  if (__sanitizer_set_death_callback)
    __sanitizer_set_death_callback(nullptr);
}

// A kept child ends with its parent rather than go on with a job nobody
// waits for (and write files nobody removes).
void EndWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    _exit(1);
}

// The job of a kept child, once the parent asks: a request closed empty
// asks none.
[[noreturn]] void RunJob(const ChildEnds &ends, const StepDocumentJob &job,
                         const Handle(TDocStd_Document) & document,
                         const XcafModel &model) {
  close(ends.answer); // the parent reads the model at this end
  StepProgress::SendTo(-1);
  CloseIfOpen(ends.progress);
  std::string request;
  if (!ReadAll(ends.request, request) || request.empty())
    _exit(0);
  _exit(WriteAll(ends.jobAnswer, job(document, model, request)) ? 0 : 1);
}

// Runs in the forked child of `parent`: Open CASCADE's messages go nowhere,
// the answer and the progress go to their ends, and nothing of the parent's
// (buffers, atexit, crash handlers) runs at exit. With a job (not null), a
// child that read the file stays for it.
[[noreturn]] void RunChild(pid_t parent, const std::string &fileName,
                           const ChildEnds &ends, const StepDocumentJob *job) {
  RestoreDefaultCrashHandling();
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  for (const int other : ends.others)
    CloseIfOpen(other);
  if (job)
    EndWithParent(parent);
  Message::DefaultMessenger()->ChangePrinters().Clear();
  if (ends.progress >= 0)
    StepProgress::SendTo(ends.progress);
  Handle(TDocStd_Document) document;
  XcafModel model;
  const std::string answer = ChildAnswer(fileName, document, model);
  const bool sent = WriteAll(ends.answer, answer);
  if (sent && job && answer.rfind("ok\n", 0) == 0)
    RunJob(ends, *job, document, model);
  _exit(sent ? 0 : 1);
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
    _Progress.Read(buffer, static_cast<std::size_t>(count), [this] { ShowStep(); });
  }

  void ShowStep() {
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

// The pipes of one child, each as pipe2 makes it ({read end, write end}),
// both ends -1 for one it does without: the progress pipe without a
// progress line, the job's pipes without a job.
struct ChildPipes {
  int answer[2] = {-1, -1};
  int progress[2] = {-1, -1};
  int request[2] = {-1, -1};
  int jobAnswer[2] = {-1, -1};

  // False when a pipe the child needs cannot be made; a progress line can
  // go without.
  bool Open(const StepReadOptions &options, bool kept) {
    if (options.beginStep && options.advance && pipe2(progress, O_CLOEXEC) != 0)
      progress[0] = progress[1] = -1;
    return pipe2(answer, O_CLOEXEC) == 0 && (!kept || (pipe2(request, O_CLOEXEC) == 0 &&
                                                       pipe2(jobAnswer, O_CLOEXEC) == 0));
  }

  ChildEnds ChildSide() const {
    return {answer[1],
            progress[1],
            request[0],
            jobAnswer[1],
            {answer[0], progress[0], request[1], jobAnswer[0]}};
  }
  void CloseChildSide() {
    for (int *end : {&answer[1], &progress[1], &request[0], &jobAnswer[1]})
      CloseEnd(*end);
  }
  void CloseAnswerSide() {
    CloseEnd(answer[0]);
    CloseEnd(progress[0]);
  }
  void CloseJobSide() {
    CloseEnd(request[1]);
    CloseEnd(jobAnswer[0]);
  }
  ~ChildPipes() {
    CloseChildSide();
    CloseAnswerSide();
    CloseJobSide();
  }

private:
  static void CloseEnd(int &end) {
    CloseIfOpen(end);
    end = -1;
  }
};

// A child that died left its request's end closed: writing there must fail,
// not end this process by SIGPIPE.
bool WriteRequest(int fd, const std::string &text) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const bool written = WriteAll(fd, text);
  sigaction(SIGPIPE, &previous, nullptr);
  return written;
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

// What ended `who` (a child) without an answer.
std::string Died(const std::string &who, int status) {
  if (WIFSIGNALED(status))
    return who + " crashed (signal " + std::to_string(WTERMSIG(status)) + ", " +
           strsignal(WTERMSIG(status)) + ")";
  return who + " crashed (exit status " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ", no answer)";
}

void WaitFor(pid_t child, int &status) {
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// MATVISU_STEP_READER=full (or plain): Open CASCADE's whole read, even where
// the structure reader would do; =structure: the structure reader alone, a
// file it does not read being an error (to see which files it reads).
bool StepReaderAsked(const char *which) {
  const char *reader = std::getenv("MATVISU_STEP_READER");
  return reader && std::strcmp(reader, which) == 0;
}

// The model from the file's entities alone, or null when the file needs the
// full read (the reason then goes to the progress line, and to `whyNot`).
std::shared_ptr<const Model> ReadStructure(const std::string &fileName,
                                           const StepReadOptions &options,
                                           std::string &whyNot, StepEntityMap *entities) {
  if (StepReaderAsked("full") || StepReaderAsked("plain") || IsIgesFileName(fileName))
    return nullptr;
  if (options.beginStep)
    options.beginStep("reading the structure of " + fileName, "bytes");
  std::shared_ptr<const Model> model = ReadStepStructure(
      fileName, std::filesystem::path(fileName).stem().string(), whyNot, entities);
  if (!model && options.beginStep)
    options.beginStep("reading " + fileName + " fully: " + whyNot, "bytes");
  return model;
}

} // namespace

std::chrono::milliseconds DefaultStepTimeout(std::uintmax_t bytes) {
  constexpr std::uintmax_t kMegabyte = 1000 * 1000;
  return std::chrono::seconds(60) +
         std::chrono::milliseconds(bytes * 10 * 1000 / kMegabyte);
}

KeptStepReader::~KeptStepReader() {
  Close();
  CloseIfOpen(_AnswerFd);
  int status = 0;
  WaitFor(_Child, status);
}

void KeptStepReader::Close() {
  CloseIfOpen(_RequestFd);
  _RequestFd = -1;
}

bool KeptStepReader::Ask(const std::string &request, std::string &answer,
                         std::string &error) {
  const bool sent = _RequestFd >= 0 && WriteRequest(_RequestFd, request);
  Close();
  const bool read = _AnswerFd >= 0 && ReadAll(_AnswerFd, answer);
  CloseIfOpen(_AnswerFd);
  _AnswerFd = -1;
  int status = 0;
  WaitFor(_Child, status);
  _Child = -1;
  if (sent && read && !answer.empty())
    return true;
  error = Died("the STEP reader", status);
  return false;
}

std::shared_ptr<const Model> LoadStepModelFile(const std::string &fileName,
                                               std::string &error,
                                               const StepReadOptions &options,
                                               StepEntityMap *entities,
                                               StepDocumentKeeping *keeping) {
  std::string whyNot;
  if (!keeping)
    if (std::shared_ptr<const Model> structure =
            ReadStructure(fileName, options, whyNot, entities))
      return structure;
  if (!keeping && StepReaderAsked("structure")) {
    error = fileName + ": the structure reader does not read it: " + whyNot;
    return nullptr;
  }
  ChildPipes pipes;
  if (!pipes.Open(options, keeping != nullptr)) {
    error = fileName + ": cannot start the STEP reader: " + std::strerror(errno);
    return nullptr;
  }
  std::fflush(nullptr); // a child's copy of the buffers must not be written twice
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0)
    RunChild(parent, fileName, pipes.ChildSide(), keeping ? &keeping->job : nullptr);
  pipes.CloseChildSide();
  std::string answer;
  const std::chrono::milliseconds limit = TimeoutFor(fileName, options);
  const bool finished = child < 0 || ChildWatch(child, fileName, pipes.answer[0],
                                                pipes.progress[0], options)
                                         .Wait(Deadline(limit), answer);
  pipes.CloseAnswerSide();
  if (!finished)
    kill(child, SIGKILL);
  const bool answered = child > 0 && finished && answer.rfind("ok\n", 0) == 0;
  int status = 0;
  if (keeping && answered)
    keeping->reader =
        std::make_unique<KeptStepReader>(child, std::exchange(pipes.request[1], -1),
                                         std::exchange(pipes.jobAnswer[0], -1));
  else {
    pipes.CloseJobSide();
    WaitFor(child, status);
  }
  std::shared_ptr<const Model> model;
  if (child < 0)
    error = std::string("cannot start the STEP reader: ") + std::strerror(errno);
  else if (!finished)
    error = TookTooLong(limit);
  else if (answered)
    model = LoadAnswer(answer, options, entities, error);
  else if (answer.rfind("error\n", 0) == 0)
    error = answer.substr(6);
  else
    error = Died("the STEP reader", status);
  if (!model)
    error = fileName + ": " + error;
  return model;
}

} // namespace matvisu
