#include "MatvisuRun.h"

#include "ExplorerAgreement.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  variables.insert(variables.end(), extra.begin(), extra.end());
  return variables;
}

std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (std::string &text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What was written to `file`, from its start.
std::string ReadBack(std::FILE *file) {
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

Outcome RunMatvisu(std::vector<std::string> arguments,
                   const std::vector<std::string> &env, int terminal, int errTerminal,
                   int input) {
  arguments.insert(arguments.begin(), MATVISU_COMMAND);
  return RunProgram(arguments, env, terminal, errTerminal, input);
}

Outcome RunProgram(std::vector<std::string> arguments,
                   const std::vector<std::string> &env, int terminal, int errTerminal,
                   int input) {
  std::vector<std::string> variables = Environment(env);
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal >= 0 ? terminal : fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, errTerminal >= 0 ? errTerminal : fileno(err),
                                   2);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  Outcome run;
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, arguments[0].c_str(), &actions, nullptr,
                  Pointers(arguments).data(), Pointers(variables).data()) == 0 &&
      waitpid(child, &status, 0) == child)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  if (terminal < 0)
    run.out = ReadBack(out);
  if (errTerminal < 0)
    run.err = ReadBack(err);
  std::fclose(out);
  std::fclose(err);
  return run;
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

// Every STEP file the test wrote is one more case for the explorer's view.
void MatvisuCommand::TearDown() {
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
