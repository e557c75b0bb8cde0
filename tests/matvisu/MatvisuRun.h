// Runs the built matvisu command as a user runs it, for the end-to-end
// tests, and gives each test a scratch directory for its model files.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace matvisutest {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// What is left to read on `fd`, until its end.
std::string ReadAll(int fd);
/// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string &fileName);

/// Runs matvisu with `arguments` (and the environment without NO_COLOR and
/// COLORTERM, `env`, "NAME=value", replacing what it sets) and waits for it.
/// Its stdout goes to `terminal` when given, its stderr to `errTerminal`
/// when given (and is read there by the caller), each to a file that is
/// read back otherwise;
/// its stdin comes from `input` when given.
Outcome RunMatvisu(std::vector<std::string> arguments,
                   const std::vector<std::string> &env = {}, int terminal = -1,
                   int errTerminal = -1, int input = -1);

/// Runs the program `arguments[0]` with the rest, as RunMatvisu runs matvisu.
Outcome RunProgram(std::vector<std::string> arguments,
                   const std::vector<std::string> &env = {}, int terminal = -1,
                   int errTerminal = -1, int input = -1);

/// Runs each of `commands` (arguments of matvisu, and the environment
/// `env`), each writing `output` through its partial file `partial`
/// (OUTPUT.partial when ""), made a pipe here, and once it has written to
/// it sends SIGINT, then on a second run SIGTERM: the signal must end the
/// command, which leaves no file in the output's directory that was not
/// there before.
void ExpectKilledWritesLeaveNoFile(const std::vector<std::vector<std::string>> &commands,
                                   const std::string &output,
                                   const std::string &partial = "",
                                   const std::vector<std::string> &env = {});

/// Runs matvisu with `arguments` and `env`, writing its output through the
/// partial file `partial`, made a pipe here; once that is written to,
/// `signal` goes to the child process that writes it (the STEP reader kept
/// to draw), and matvisu is waited for.
Outcome SignalWritingChild(std::vector<std::string> arguments, const std::string &partial,
                           int signal, const std::vector<std::string> &env = {});

/// The names of the files in `directory`.
std::set<std::string> FilesIn(const std::string &directory);

/// Runs matvisu with stdout on a terminal (stderr instead when `errors`)
/// and returns what the terminal got (the other output instead when it
/// fails).
std::string RunOnTerminal(const std::vector<std::string> &arguments,
                          const std::vector<std::string> &env, bool errors = false);

/// Runs matvisu with `input` on its stdin, as RunMatvisu does.
Outcome RunMatvisuWithInput(const std::vector<std::string> &arguments,
                            const std::string &input,
                            const std::vector<std::string> &env = {});

// A scratch directory for model files, removed after each test.
class MatvisuCommand : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Writes `text` to the file `name` of the scratch directory; its path.
  std::string Write(const std::string &name, const std::string &text);

  std::string _Directory;
};

} // namespace matvisutest
