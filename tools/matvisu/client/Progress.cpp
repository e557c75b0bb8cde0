#include "client/Progress.h"

namespace matvisu {
namespace {

// Units counted between two looks at the clock: a look costs more than a
// unit of most work.
constexpr std::size_t kUnitsPerCheck = 4096;
constexpr std::chrono::milliseconds kRedrawEvery{200};

// 12345678 as "12.3M": a line that keeps its width as it counts.
std::string Short(double count) {
  const char *const suffixes[] = {"", "k", "M", "G", "T"};
  std::size_t suffix = 0;
  while (count >= 1000.0 && suffix + 1 < sizeof suffixes / sizeof suffixes[0]) {
    count /= 1000.0;
    ++suffix;
  }
  char text[32];
  std::snprintf(text, sizeof text, suffix ? "%.1f%s" : "%.0f%s", count, suffixes[suffix]);
  return text;
}

} // namespace

Progress *Progress::s_Current = nullptr;

Progress::Progress(std::FILE *terminal, Clock::duration delay)
    : _Terminal(terminal), _Delay(delay) {
  s_Current = this;
}

Progress::~Progress() {
  End();
  s_Current = nullptr;
}

void Progress::Begin(std::string what, const char *units) {
  End();
  _What = std::move(what);
  _Units = units;
  _Start = Clock::now();
  _Count = 0;
  _NextCheck = 0; // a step with no delay draws at once
  _Active = true;
  Advance(0);
}

void Progress::End() {
  if (_Drawn) {
    std::fputs("\r\x1b[K", _Terminal);
    std::fflush(_Terminal);
  }
  _Drawn = false;
  _Active = false;
  _NextCheck = static_cast<std::size_t>(-1);
}

void Progress::Check() {
  _NextCheck = _Count + kUnitsPerCheck;
  if (!_Active)
    return;
  const Clock::time_point now = Clock::now();
  if (now - _Start >= _Delay && (!_Drawn || now - _LastDraw >= kRedrawEvery))
    Draw(now);
}

void Progress::Draw(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - _Start).count();
  const std::string rate =
      seconds > 0.0
          ? ", " + Short(static_cast<double>(_Count) / seconds) + " " + _Units + "/s"
          : "";
  std::fprintf(_Terminal, "\r%s: %s %s%s\x1b[K", _What.c_str(),
               Short(static_cast<double>(_Count)).c_str(), _Units, rate.c_str());
  std::fflush(_Terminal);
  _Drawn = true;
  _LastDraw = now;
}

} // namespace matvisu
