// The entities of a STEP file as its text holds them: where each one is,
// its type and the entities it refers to, as the file's one index
// (StepEntities.h) finds them. No Open CASCADE in here: the text is what an
// edit of the file copies, byte for byte.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "step/StepEntities.h"

namespace matvisu {

/// The entities of an index, in file order.
class StepEntityList {
public:
  explicit StepEntityList(const std::vector<StepEntity> *entities = nullptr)
      : _Entities(entities ? entities : &None()) {}
  std::vector<StepEntity>::const_iterator begin() const { return _Entities->begin(); }
  std::vector<StepEntity>::const_iterator end() const { return _Entities->end(); }
  std::size_t size() const { return _Entities->size(); }
  bool empty() const { return _Entities->empty(); }
  const StepEntity &operator[](std::size_t at) const { return (*_Entities)[at]; }

private:
  static const std::vector<StepEntity> &None();
  const std::vector<StepEntity> *_Entities;
};

/// The parsed text of a file: its index, which holds the text or views it
/// (and where FILE_NAME's values and the DATA section's end are).
struct StepFileText {
  std::shared_ptr<const StepEntities> file;
  StepEntityList entities; // in file order

  int LargestNumber() const { return file ? static_cast<int>(file->MaxNumber()) : 0; }

  const StepEntity *Find(int number) const {
    return number > 0 && file ? file->Find(static_cast<std::uint32_t>(number)) : nullptr;
  }
};

/// The text of `file`, as an edit of it reads it.
StepFileText TextOfIndex(std::shared_ptr<const StepEntities> file);

/// Splits `text`, which the caller keeps, into its entities. False, with one
/// line in `error`, for text that is not an exchange file's.
bool ParseStepText(std::string_view text, StepFileText &parsed, std::string &error);

/// The top-level arguments of an entity's text ("STYLED_ITEM('',(#2),#3)":
/// "''", "(#2)", "#3"); none for a complex entity.
std::vector<std::string_view> EntityArguments(std::string_view entityText);

/// `#12` as 12; 0 for anything else ("$", "*", a list).
int ReferenceNumber(std::string_view argument);

/// A real as the file format writes one: "0.", "1.", "0.545098039216".
std::string StepReal(double value);

/// `text` as a quoted string of the file format ('' for each ').
std::string StepString(const std::string &text);

} // namespace matvisu
