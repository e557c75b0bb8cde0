/*
 * Turns the counts of a running step into tab-separated lines on a pipe, and turns such lines back
 * into the current step at the other end. Begin resets the count and announces the step, Advance
 * calls Check when the count reaches s_NextCheck, and Check sends a line if enough time has
 * passed. The sending state is static, so a process has one current step and one pipe.
 */
#include "step/StepProgress.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace matvisu {
namespace {

// Units counted between two looks at the clock, and the time between two
// lines.
constexpr std::size_t kUnitsPerCheck = 1024;
constexpr std::chrono::milliseconds kSendEvery{100};

std::chrono::steady_clock::time_point s_LastSent;

} // namespace

int StepProgress::s_Fd = -1;
std::size_t StepProgress::s_Count = 0;
std::size_t StepProgress::s_NextCheck = 0;

void StepProgress::SendTo(int fd) { s_Fd = fd; }

void StepProgress::Begin(const std::string &what, const char *units) {
  if (s_Fd < 0)
    return;
  s_Count = 0;
  s_NextCheck = kUnitsPerCheck;
  s_LastSent = std::chrono::steady_clock::now();
  Send("b\t" + what + "\t" + units + "\n");
}

void StepProgress::Check() {
  // The next look is set from the count reached, not from the last limit: a jump to 5000 puts it
  // at 6024.
  s_NextCheck = s_Count + kUnitsPerCheck;
  const auto now = std::chrono::steady_clock::now();
  if (now - s_LastSent < kSendEvery)
    return;
  s_LastSent = now;
  Send("c\t" + std::to_string(s_Count) + "\n");
}

// A line the parent cannot take (it stopped reading) is dropped: progress
// is no reason to stop the reader.
void StepProgress::Send(const std::string &line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = write(s_Fd, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      // With the descriptor negative, Begin and Advance return at once from here on.
      s_Fd = -1;
      return;
    }
    written += static_cast<std::size_t>(count);
  }
}

void StepProgressReader::Read(const char *bytes, std::size_t size,
                              const std::function<void()> &line) {
  // A read may end inside a line, so the rest waits here: "c\t10" followed by "24\n" gives one
  // count of 1024.
  _Pending.append(bytes, size);
  for (std::size_t end; (end = _Pending.find('\n')) != std::string::npos;) {
    Line(_Pending.substr(0, end));
    _Pending.erase(0, end + 1);
    line();
  }
}

void StepProgressReader::Line(const std::string &line) {
  if (line.rfind("b\t", 0) == 0) {
    const std::size_t tab = line.find('\t', 2);
    _Current = {line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2),
                tab == std::string::npos ? "" : line.substr(tab + 1), 0};
    ++_Steps;
  } else if (line.rfind("c\t", 0) == 0) {
    _Current.count = std::strtoull(line.c_str() + 2, nullptr, 10);
  }
}

} // namespace matvisu
