// Whether a file is a STEP file, from its first bytes: the one test every
// reader of matvisu makes, so that a file is STEP to all of them or to none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace matvisu {

/// What the first bytes of a file say of it.
enum class StepStart {
  Step,      // blanks, then the header "ISO-10303-21;"
  NotStep,   // anything else
  Undecided, // blanks and the start of the header so far
};

/// Takes the bytes of a file one at a time. Blanks (space, tab, CR, LF) may
/// come before the header, up to kMaxBlanks of them: a longer run says
/// NotStep rather than read on.
class StepHeaderRecogniser {
public:
  static constexpr std::string_view kHeader = "ISO-10303-21;";
  static constexpr std::size_t kMaxBlanks = 65536;
  /// The most bytes taken before the answer is Step or NotStep.
  static constexpr std::size_t kDecidedWithin = kMaxBlanks + kHeader.size();

  /// What the bytes taken so far, and `c` after them, say; once Step or
  /// NotStep, the answer no longer changes.
  StepStart Take(char c);

private:
  std::size_t _Blanks = 0;
  std::size_t _Matched = 0; // bytes of the header
  StepStart _Seen = StepStart::Undecided;
};

/// What `start`, the first bytes of a file, says of it.
StepStart RecogniseStepStart(std::string_view start);

/// An IGES file, by its name (*.igs, *.iges in any case): Open CASCADE
/// reads it as it reads a STEP file, into the same document.
bool IsIgesFileName(std::string_view fileName);

} // namespace matvisu
