// `matvisu check --expect`: a model held against a snapshot of what it
// showed, so that a pipeline pins the colours of an export in one command.
#pragma once

#include <string>
#include <vector>

#include "client/JsonText.h"
#include "client/MaterialTree.h"
#include "client/OccurrenceMatch.h"
#include "client/Reports.h"

namespace matvisu {

/// What one occurrence shows, as `show --format json` writes it: its kind
/// (part, assembly, face, ...) and the material of its shown connection,
/// with the connection's kind; `material` empty for none.
struct Look {
  std::string kind;
  std::string material;
  std::string colour;
  std::string connection;

  bool operator==(const Look &other) const {
    return kind == other.kind && material == other.material && colour == other.colour &&
           connection == other.connection;
  }
};

/// The occurrences of a snapshot, in its order, and what each shows.
struct Snapshot {
  std::vector<OutlineEntry> outline;
  std::vector<Look> looks;
};

/// Reads the text of `show --format json` of a whole model (its first
/// occurrence the root) from `source`; false with one line in `error`.
bool ReadSnapshot(TextSource &source, Snapshot &snapshot, std::string &error);

/// One line per occurrence of `tree` that shows another material or kind
/// than in `snapshot`, or that only one of them has (matched as `diff`
/// matches by name), as text or JSON in `report`; true when there is any.
bool ExpectReport(const MaterialTree &tree, const Snapshot &snapshot, const Style &style,
                  std::string &report);

} // namespace matvisu
