// How the command asks the STEP reader to read a file: its time limit and
// where its progress goes. No Open CASCADE in here: the command includes it
// without loading the module that reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace matvisu {

/// No limit on the STEP reader's time.
constexpr std::chrono::milliseconds kNoStepTimeout = std::chrono::milliseconds::max();

struct StepReadOptions {
  /// How long the reader may take; without one, DefaultStepTimeout of the
  /// file's size (step/StepReader.h).
  std::optional<std::chrono::milliseconds> timeout;
  /// Called as the reader begins each of its steps (`units` is a literal
  /// that lives as long as the process), and with the units counted since
  /// the last call; no progress is sent without them.
  std::function<void(const std::string &what, const char *units)> beginStep;
  std::function<void(std::size_t units)> advance;
  /// Read to be drawn too (occt/Pictures.h): read in full once, by a child
  /// that stays to draw the picture.
  bool drawn = false;
};

} // namespace matvisu
