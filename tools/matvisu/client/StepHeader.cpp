/*
 * Tells a STEP file by its first bytes, with a small state machine that RecogniseStepStart feeds
 * one byte at a time until it settles, and an IGES file by the end of its name alone.
 */
#include "client/StepHeader.h"

#include <cctype>

namespace matvisu {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

StepStart StepHeaderRecogniser::Take(char c) {
  if (_Seen != StepStart::Undecided)
    return _Seen;
  if (_Matched == 0 && IsBlank(c) && _Blanks < kMaxBlanks) {
    ++_Blanks;
    return _Seen;
  }
  // A blank past the limit, or one inside the header, also ends here: it differs from the header's
  // byte, so the answer is NotStep.
  if (c != kHeader[_Matched])
    return _Seen = StepStart::NotStep;
  if (++_Matched == kHeader.size())
    _Seen = StepStart::Step;
  return _Seen;
}

StepStart RecogniseStepStart(std::string_view start) {
  StepHeaderRecogniser recogniser;
  StepStart seen = StepStart::Undecided;
  for (std::size_t at = 0; at < start.size() && seen == StepStart::Undecided; ++at)
    seen = recogniser.Take(start[at]);
  return seen;
}

bool IsIgesFileName(std::string_view fileName) {
  auto endsWith = [&](std::string_view end) {
    if (fileName.size() < end.size())
      return false;
    for (std::size_t index = 0; index < end.size(); ++index)
      if (std::tolower(static_cast<unsigned char>(
              fileName[fileName.size() - end.size() + index])) != end[index])
        return false;
    return true;
  };
  return endsWith(".igs") || endsWith(".iges");
}

} // namespace matvisu
