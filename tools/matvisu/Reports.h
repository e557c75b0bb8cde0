// The reports of the matvisu verbs, read from a built tree, as text for
// people or as JSON for scripts.
#pragma once

#include <cstdio>
#include <string>

#include "MaterialTree.h"

namespace matvisu {

struct Style {
  bool json = false;
  bool colour = false; // colour swatches (text only)
};

/// Where a long report goes: its text is written in chunks as it is made,
/// so that it starts early and is never held whole.
class ReportOutput {
public:
  explicit ReportOutput(std::FILE *file);
  ReportOutput &operator<<(const std::string &text);
  /// Writes what is left and flushes; false when any write failed.
  bool Finish();

private:
  static constexpr std::size_t kChunk = 1 << 16;
  void Write();

  std::FILE *_File;
  std::string _Text;
  bool _Failed = false;
};

/// Every occurrence with the material the library shows on it, and why.
/// Each occurrence written counts as progress (Progress::Advance).
void ShowReport(const MaterialTree &tree, const Style &style, ReportOutput &out);

/// The stack of connections of the occurrence at `pathText`. False, with
/// `error`, when the path names no occurrence.
bool StackReport(const MaterialTree &tree, const std::string &pathText,
                 const Style &style, std::string &report, std::string &error);

/// The occurrences that carry no material, nor does anything below them,
/// and whether the root is fully materialised.
void BareReport(const MaterialTree &tree, const Style &style, ReportOutput &out);

} // namespace matvisu
