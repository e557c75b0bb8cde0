#include "MatvisuRun.h"

#include "ExplorerAgreement.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace matvisutest {
namespace {

// True when `variable` ("NAME=value") sets NAME.
bool Sets(const std::string &variable, const char *name) {
  const std::size_t equals = variable.find('=');
  // Compares whole names, so "TERM=dumb" matches "TERM=xterm" (4 characters each) but not
  // "TERMINFO=/x" (4 against 8).
  return variable.compare(0, equals, name, std::strcspn(name, "=")) == 0;
}

// The environment without the variables that change the output, with
// `extra` ("NAME=value") in place of what it sets.
std::vector<std::string> Environment(const std::vector<std::string> &extra) {
  std::vector<std::string> variables;
  for (char **variable = environ; *variable; ++variable)
    if (std::none_of(extra.begin(), extra.end(),
                     [&](const std::string &set) { return Sets(set, *variable); }) &&
        !Sets("NO_COLOR", *variable) && !Sets("COLORTERM", *variable))
      variables.emplace_back(*variable);
  // Added after the filter, so a test can still set NO_COLOR or COLORTERM through `extra`.
  variables.insert(variables.end(), extra.begin(), extra.end());
  return variables;
}

// The pointers lead into `texts`, which must outlive them unchanged; the null ends the list as
// posix_spawn expects.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (std::string &text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What was written to `file`, from its start.
std::string ReadBack(std::FILE *file) {
  // The child's duplicated descriptor shares this file offset, which stands after its last write.
  lseek(fileno(file), 0, SEEK_SET);
  return ReadAll(fileno(file));
}

} // namespace

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

std::string ReadFile(const std::string &fileName) {
  std::ifstream file(fileName, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

// A matvisu started, and where its outputs go.
struct Started {
  pid_t pid = -1;
  std::FILE *out = nullptr;
  std::FILE *err = nullptr;
};

// Starts the program `arguments[0]` as RunMatvisu says; `defaultSignals`: with the
// signals that end a process at their default, whatever the test's caller set.
Started StartProgram(std::vector<std::string> arguments,
                     const std::vector<std::string> &env, int terminal, int errTerminal,
                     int input, bool defaultSignals = false) {
  std::vector<std::string> variables = Environment(env);
  Started started{-1, std::tmpfile(), std::tmpfile()};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions,
                                   terminal >= 0 ? terminal : fileno(started.out), 1);
  posix_spawn_file_actions_adddup2(
      &actions, errTerminal >= 0 ? errTerminal : fileno(started.err), 2);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (defaultSignals) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&ending, signal);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  if (posix_spawn(&started.pid, arguments[0].c_str(), &actions, &attributes,
                  Pointers(arguments).data(), Pointers(variables).data()) != 0)
    started.pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Starts matvisu as RunMatvisu says.
Started StartMatvisu(std::vector<std::string> arguments,
                     const std::vector<std::string> &env, int terminal, int errTerminal,
                     int input, bool defaultSignals = false) {
  arguments.insert(arguments.begin(), MATVISU_COMMAND);
  return StartProgram(std::move(arguments), env, terminal, errTerminal, input,
                      defaultSignals);
}

// Waits for `started` to end: its status (128 + the signal that ended it),
// and what it wrote where no terminal took it.
Outcome FinishMatvisu(Started &started, bool readOut = true, bool readErr = true) {
  Outcome run;
  int status = 0;
  if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (readOut)
    run.out = ReadBack(started.out);
  if (readErr)
    run.err = ReadBack(started.err);
  std::fclose(started.out);
  std::fclose(started.err);
  started.out = started.err = nullptr;
  return run;
}

// Reads the pipe `pipe` until its last writer closes it.
void DrainUntilClosed(int pipe) {
  char buffer[4096];
  pollfd readable{pipe, POLLIN, 0};
  for (;;) {
    if (poll(&readable, 1, -1) < 0 && errno != EINTR)
      return;
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
      return;
  }
}

// The first process found whose parent is `parent`; -1 for none.
pid_t ChildOf(pid_t parent) {
  std::error_code failed;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (command) state ppid: the command may hold blanks and brackets.
    std::istringstream after(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = -1;
    if (after >> state >> ppid && ppid == parent)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Runs matvisu with `arguments`, whose output is written through the
// partial file `partial`, made a pipe here: once matvisu has written to
// it, it gets `signal`, or its child does (`child`).
Outcome KillWhileWriting(std::vector<std::string> arguments, const std::string &partial,
                         int signal, const std::vector<std::string> &env,
                         bool child = false) {
  Outcome run;
  if (mkfifo(partial.c_str(), 0600) != 0)
    return run;
  // Open before matvisu is, so that its open does not wait, and small, so
  // that its output fills the pipe and it waits writing.
  const int pipe = open(partial.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  fcntl(pipe, F_SETPIPE_SZ, 4096);
  Started started = StartMatvisu(std::move(arguments), env, -1, -1, -1, true);
  pollfd written{pipe, POLLIN, 0};
  bool ended = false;
  // Until it writes, or ends without writing (then it is not killed).
  while (!ended && poll(&written, 1, 100) == 0)
    ended = waitpid(started.pid, nullptr, WNOHANG) == started.pid;
  char first = 0;
  if (!ended && read(pipe, &first, 1) == 1) {
    // A child that draws is held still while the command is signalled: the
    // files left are those the command's end leaves, whatever the child's
    // writer would remove itself a moment later.
    const pid_t drawer = child ? -1 : ChildOf(started.pid);
    const pid_t signalled = child ? ChildOf(started.pid) : started.pid;
    // kill(-1, ...) would signal every process there is.
    if (drawer > 0)
      kill(drawer, SIGSTOP);
    if (signalled > 0)
      kill(signalled, signal);
    if (drawer > 0) {
      run = FinishMatvisu(started);
      kill(drawer, SIGKILL); // ended with the command already, unless it outlived it
    }
    // Read on, so that a write the signal finds waiting can return: under
    // ThreadSanitizer the handler runs only then.
    DrainUntilClosed(pipe);
  }
  if (started.out)
    run = FinishMatvisu(started);
  close(pipe);
  return run;
}

} // namespace

Outcome RunMatvisu(std::vector<std::string> arguments,
                   const std::vector<std::string> &env, int terminal, int errTerminal,
                   int input) {
  Started started = StartMatvisu(std::move(arguments), env, terminal, errTerminal, input);
  return FinishMatvisu(started, terminal < 0, errTerminal < 0);
}

Outcome RunProgram(std::vector<std::string> arguments,
                   const std::vector<std::string> &env, int terminal, int errTerminal,
                   int input) {
  Started started = StartProgram(std::move(arguments), env, terminal, errTerminal, input);
  return FinishMatvisu(started, terminal < 0, errTerminal < 0);
}

std::set<std::string> FilesIn(const std::string &directory) {
  std::set<std::string> names;
  std::error_code failed;
  for (const auto &entry : std::filesystem::directory_iterator(directory, failed))
    names.insert(entry.path().filename().string());
  return names;
}

void ExpectKilledWritesLeaveNoFile(const std::vector<std::vector<std::string>> &commands,
                                   const std::string &output, const std::string &partial,
                                   const std::vector<std::string> &env) {
  const std::string pipe = partial.empty() ? output + ".partial" : partial;
  const std::string directory = std::filesystem::path(output).parent_path().string();
  const std::set<std::string> before = FilesIn(directory);
  for (const std::vector<std::string> &command : commands)
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(command[0] + " " + strsignal(signal));
      EXPECT_EQ(KillWhileWriting(command, pipe, signal, env).status, 128 + signal);
      // A partial file left behind would stop the next command opening it.
      EXPECT_FALSE(std::filesystem::remove(pipe));
      EXPECT_EQ(FilesIn(directory), before);
    }
}

Outcome SignalWritingChild(std::vector<std::string> arguments, const std::string &partial,
                           int signal, const std::vector<std::string> &env) {
  return KillWhileWriting(std::move(arguments), partial, signal, env, true);
}

std::string RunOnTerminal(const std::vector<std::string> &arguments,
                          const std::vector<std::string> &env, bool errors) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    return "no terminal";
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Read while the command runs, so that it never waits on a full terminal;
  // reading ends once the last end of the terminal is closed.
  std::string shown;
  std::thread reader([&] { shown = ReadAll(master); });
  const Outcome run = errors ? RunMatvisu(arguments, env, -1, terminal)
                             : RunMatvisu(arguments, env, terminal);
  close(terminal);
  reader.join();
  close(master);
  return run.status == 0 ? shown : "failed: " + (errors ? run.out : run.err);
}

Outcome RunMatvisuWithInput(const std::vector<std::string> &arguments,
                            const std::string &input,
                            const std::vector<std::string> &env) {
  std::FILE *in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // The child reads the descriptor, not this stream's buffer, so the text must be flushed and the
  // shared offset set back to 0.
  std::fflush(in);
  std::rewind(in);
  const Outcome run = RunMatvisu(arguments, env, -1, -1, fileno(in));
  std::fclose(in);
  return run;
}

void MatvisuCommand::SetUp() {
  char pattern[] = "/tmp/matvisu-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  _Directory = pattern;
}

namespace {

// Every STEP file a test wrote is read by both STEP readers (and by Open
// CASCADE's document explorer, ExplorerAgreement.h): where the
// structure reader reads one, the full read gives the same report, byte for
// byte, and the same model, instance for instance (elsewhere the full read
// is the only one).
void ExpectStepReadersAgree(const std::string &directory) {
  std::error_code failed;
  for (const auto &entry : std::filesystem::directory_iterator(directory, failed)) {
    std::string extension = entry.path().extension().string();
    for (char &c : extension)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || (extension != ".step" && extension != ".stp"))
      continue;
    const std::string file = entry.path().string();
    const std::vector<std::string> show = {"show", "--format", "json", "--faces", file};
    const Outcome structure = RunMatvisu(show, {"MATVISU_STEP_READER=structure"});
    if (structure.status != 0)
      continue;
    const Outcome full = RunMatvisu(show, {"MATVISU_STEP_READER=full"});
    EXPECT_EQ(full.status, 0) << file << ": " << full.err;
    EXPECT_EQ(structure.out, full.out) << file;
    EXPECT_EQ(RunMatvisu({"convert", file}, {"MATVISU_STEP_READER=structure"}).out,
              RunMatvisu({"convert", file}, {"MATVISU_STEP_READER=full"}).out)
        << file;
  }
}

} // namespace

void MatvisuCommand::TearDown() {
  ExpectStepReadersAgree(_Directory);
  ExpectExplorerAgreesOnStepFiles(_Directory);
  std::filesystem::remove_all(_Directory);
}

std::string MatvisuCommand::Write(const std::string &name, const std::string &text) {
  const std::string fileName = _Directory + "/" + name;
  // A STEP file written again is compared before it goes.
  const std::filesystem::path path(fileName);
  if (std::filesystem::exists(path) &&
      (path.extension() == ".step" || path.extension() == ".stp"))
    ExpectExplorerAgreesOnStepFile(fileName);
  std::ofstream(fileName, std::ios::binary) << text;
  return fileName;
}

} // namespace matvisutest
