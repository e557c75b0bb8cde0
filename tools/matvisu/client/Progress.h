// The progress line of long work: one line on stderr that overwrites itself
// (step, count, rate), drawn only when a step has run for a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace matvisu {

/// While a Progress lives it is the current one: work anywhere in the
/// command counts its units with Progress::Advance, which costs a test and
/// an addition when no line is shown. One step at a time.
class Progress {
public:
  using Clock = std::chrono::steady_clock;

  /// Draws on `terminal` when not null (the caller decides whether progress
  /// is wanted), once a step has run for `delay`.
  Progress(std::FILE *terminal, Clock::duration delay);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  /// Starts step `what` ("loading model.json"), counting `units` ("bytes").
  /// Ends the step before it, if any.
  void Begin(std::string what, const char *units);
  /// Ends the current step, erasing its line if one was drawn.
  void End();

  /// Starts step `what` of the current Progress, if any: for work that
  /// knows its steps but not who draws them. `units` is a literal.
  static void BeginCurrent(std::string what, const char *units) {
    if (s_Current)
      s_Current->Begin(std::move(what), units);
  }
  /// Whether the current Progress draws its line.
  static bool Shown() { return s_Current && s_Current->_Terminal; }

  /// Counts `units` of the current step of the current Progress, if any.
  static void Advance(std::size_t units = 1) {
    if (s_Current && s_Current->_Terminal &&
        (s_Current->_Count += units) >= s_Current->_NextCheck)
      s_Current->Check();
  }

private:
  void Check();
  void Draw(Clock::time_point now);

  static Progress *s_Current;

  std::FILE *_Terminal;
  Clock::duration _Delay;
  std::string _What;
  const char *_Units = "";
  Clock::time_point _Start;
  Clock::time_point _LastDraw;
  std::size_t _Count = 0;
  std::size_t _NextCheck = 0;
  bool _Drawn = false;
  bool _Active = false;
};

} // namespace matvisu
