/*
 * Runs the matvisu command as a child process and collects its exit status and what it wrote, for
 * tests that check it from outside. RunMatvisu builds the arguments and environment, points the
 * child's standard streams at temporary files or at descriptors the caller passes, waits for it to
 * end, then reads the files back. RunMatvisuWithInput puts a text on standard input first. The
 * MatvisuCommand fixture gives each test its own directory for input files and removes it
 * afterwards.
 */
#include "MatvisuRun.h"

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

Outcome RunMatvisu(std::vector<std::string> arguments,
                   const std::vector<std::string> &env, int terminal, int errTerminal,
                   int input) {
  arguments.insert(arguments.begin(), MATVISU_COMMAND);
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
  // Files, unlike pipes, never fill up and block the child, so waiting before reading is fine.
  // Death by a signal is reported as in a shell: signal 9 gives 137.
  if (posix_spawn(&child, MATVISU_COMMAND, &actions, nullptr, Pointers(arguments).data(),
                  Pointers(variables).data()) == 0 &&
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

void MatvisuCommand::TearDown() { std::filesystem::remove_all(_Directory); }

std::string MatvisuCommand::Write(const std::string &name, const std::string &text) {
  const std::string fileName = _Directory + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the name is returned.
  std::ofstream(fileName, std::ios::binary) << text;
  return fileName;
}

} // namespace matvisutest
