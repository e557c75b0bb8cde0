// The entities of a STEP file as its text holds them: where each one is,
// its type and the entities it refers to. No Open CASCADE in here: the text
// is what an edit of the file copies, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace matvisu {

struct StepEntity {
  int number = 0;
  /// The entity's type as written ("STYLED_ITEM"); empty for a complex
  /// entity, "#5=(A()B())".
  std::string type;
  /// From its '#' to its ';', in the file's text.
  std::size_t begin = 0;
  std::size_t end = 0;
  /// The entities it names, in the order written.
  std::vector<int> references;
};

/// The parsed text of a file; views into `text`, which the caller keeps.
struct StepFileText {
  std::vector<StepEntity> entities;           // in file order
  std::unordered_map<int, std::size_t> index; // entity number -> its place
  /// Where FILE_NAME's first two values (the name and the time stamp) are,
  /// as [begin, end) of each quoted string; zero when there is none.
  std::size_t nameBegin = 0, nameEnd = 0, stampBegin = 0, stampEnd = 0;
  /// Where the DATA section's ENDSEC begins: new entities go before it.
  std::size_t dataEnd = 0;
  int largestNumber = 0;

  const StepEntity *Find(int number) const;
};

/// Splits `text` into its entities. False, with one line in `error`, for
/// text that is not an exchange file's.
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
