/*
 * Indexes the text of a STEP file without building its entities: one pass notes where each entity
 * starts and ends, its kind and the numbers it refers to, and parameters are parsed only when
 * asked for. Open maps the file and hands it to Index, which goes through the header, the data
 * section and then the table from numbers to places, in that order, and stops at the first
 * problem. Kinds and parameter texts are views into the text, and references are views into one
 * shared array, so they hold only as long as this object and its text do.
 */
#include "step/StepEntities.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "client/StepHeader.h"

namespace matvisu {
namespace {

// Deeper lists than this are refused rather than followed: no shape or
// style entity nests that far.
constexpr int kMaxNesting = 32;
// Entity numbers stay below this, so that they hold in an int.
constexpr std::uint64_t kLargestNumber = 0x7fffffff;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKindChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' ||
         c == '-';
}

// Moves `at` past spaces and comments; false at an unclosed comment.
bool SkipSpace(const char *&at, const char *end) {
  // Spaces and comments may alternate, so the search starts again after each comment.
  for (;;) {
    while (at < end && IsSpace(*at))
      ++at;
    if (end - at < 2 || at[0] != '/' || at[1] != '*')
      return true;
    const char *close = static_cast<const char *>(
        memmem(at + 2, static_cast<std::size_t>(end - at - 2), "*/", 2));
    if (!close)
      return false;
    at = close + 2;
  }
}

// From an opening quote to past its closing one; false when the string does
// not close before `end`.
bool SkipString(const char *&at, const char *end) {
  for (++at; at < end; ++at) {
    if (*at != '\'')
      continue;
    // Two quotes in a row stand for one quote inside the string: 'it''s' ends at its last quote,
    // not at the third.
    if (at + 1 < end && at[1] == '\'') {
      ++at;
      continue;
    }
    ++at;
    return true;
  }
  return false;
}

// From after an entity's '=' to its closing ';' (at depth 0), through
// strings and comments: `at` is left on the ';', and every reference on the
// way (a '#' and digits) goes to `referred`.
bool SkipToEntityEnd(const char *&at, const char *end,
                     std::vector<std::uint32_t> *referred = nullptr) {
  // Counts open parentheses; a ';' met inside one, or a ')' too many, means that the entity is
  // malformed.
  int depth = 0;
  while (at < end) {
    const char c = *at;
    if (c == '\'') {
      if (!SkipString(at, end))
        return false;
      continue;
    }
    if (c == '/' && at + 1 < end && at[1] == '*') {
      if (!SkipSpace(at, end))
        return false;
      continue;
    }
    if (c == '#' && referred) {
      std::uint64_t number = 0;
      const char *digits = ++at;
      // Stops as soon as the number is too large, so the 64-bit value cannot overflow; digits left
      // over are passed one by one by the outer loop.
      while (at < end && IsDigit(*at) && number <= kLargestNumber)
        number = number * 10 + static_cast<std::uint64_t>(*at++ - '0');
      if (at != digits && number <= kLargestNumber)
        referred->push_back(static_cast<std::uint32_t>(number));
      // `at` is already past the digits and may be on the closing ';' (as in "=#12;"), so it must
      // not move again here.
      continue;
    }
    if (c == '(')
      ++depth;
    else if (c == ')' && --depth < 0)
      return false;
    else if (c == ';')
      return depth == 0;
    ++at;
  }
  return false;
}

// Where the first two strings after FILE_NAME's '(' are, in `bounds`.
void FindNameAndStamp(const char *text, const char *at, const char *end,
                      std::size_t *bounds[4]) {
  // Each string fills two bounds, the place of its opening quote and the place just after its
  // closing one, so both quotes lie within them. With fewer than two strings, the remaining bounds
  // keep their values.
  for (std::size_t found = 0; found < 4 && at < end && *at != ';';) {
    if (*at != '\'') {
      ++at;
      continue;
    }
    *bounds[found++] = static_cast<std::size_t>(at - text);
    if (!SkipString(at, end))
      return;
    *bounds[found++] = static_cast<std::size_t>(at - text);
  }
}

bool StartsWith(const char *at, const char *end, const char *word) {
  const std::size_t length = std::strlen(word);
  // The length is compared first, so that nothing past the end of the text is read.
  return static_cast<std::size_t>(end - at) >= length &&
         std::memcmp(at, word, length) == 0;
}

// Parses one parameter list's items, from after its '(' to past its ')'.
class ParameterParser {
public:
  ParameterParser(const char *at, const char *end) : _At(at), _End(end) {}

  // Items are appended to `items`, which may be left partly filled on failure. The outermost list
  // has nesting 0, so a list at nesting 32 is still read and one at 33 is refused.
  bool List(std::vector<StepParameter> &items, int nesting) {
    if (nesting > kMaxNesting || !SkipSpace(_At, _End))
      return false;
    if (_At < _End && *_At == ')') {
      ++_At;
      return true;
    }
    // A comma must be followed by another item: "(1,)" fails, since One does not accept the ')'.
    for (;;) {
      items.emplace_back();
      if (!One(items.back(), nesting) || !SkipSpace(_At, _End) || _At >= _End)
        return false;
      const char c = *_At++;
      if (c == ')')
        return true;
      if (c != ',')
        return false;
    }
  }

  // True when only spaces and comments remain after what was parsed.
  bool AtEnd() { return SkipSpace(_At, _End) && _At == _End; }
  const char *Position() const { return _At; }

private:
  // The first character decides the type of the item, and `_At` is left just after it.
  bool One(StepParameter &parameter, int nesting) {
    if (!SkipSpace(_At, _End) || _At >= _End)
      return false;
    const char c = *_At;
    const char *start = _At;
    using Type = StepParameter::Type;
    if (c == '#') {
      ++_At;
      // The type is set only once the number has been read.
      return Number(parameter.reference) && (parameter.type = Type::Reference, true);
    }
    if (c == '\'') {
      if (!SkipString(_At, _End))
        return false;
      parameter.type = Type::String;
      // The text lies between the quotes and is not unescaped: 'a''b' gives a''b, with its two
      // quotes.
      parameter.text =
          std::string_view(start + 1, static_cast<std::size_t>(_At - start - 2));
      return true;
    }
    // "$" and "*" both become Unset and cannot be told apart afterwards.
    if (c == '$' || c == '*') {
      ++_At;
      parameter.type = Type::Unset;
      return true;
    }
    if (c == '.') {
      const char *close = static_cast<const char *>(
          std::memchr(_At + 1, '.', static_cast<std::size_t>(_End - _At - 1)));
      if (!close)
        return false;
      // Anything but kind characters between the dots is refused, so that a '.' further on in the
      // text is not taken for the closing one. ".T." gives the text T.
      for (const char *k = _At + 1; k < close; ++k)
        if (!IsKindChar(*k))
          return false;
      parameter.type = Type::Enumeration;
      parameter.text =
          std::string_view(_At + 1, static_cast<std::size_t>(close - _At - 1));
      _At = close + 1;
      return true;
    }
    if (c == '(') {
      ++_At;
      parameter.type = Type::List;
      return List(parameter.items, nesting + 1);
    }
    if (IsDigit(c) || c == '-' || c == '+') {
      ++_At;
      // The number is kept as it is written, such as -1.5E-3, and not converted here.
      while (_At < _End && (IsDigit(*_At) || *_At == '.' || *_At == 'E' || *_At == 'e' ||
                            *_At == '-' || *_At == '+'))
        ++_At;
      parameter.type = Type::Number;
      parameter.text = std::string_view(start, static_cast<std::size_t>(_At - start));
      return true;
    }
    // A value with its type named before it, such as LENGTH_MEASURE(2.5): the name goes to `text`
    // and what the parentheses hold to `items`. A word without parentheses is refused.
    if (IsKindChar(c) && !IsDigit(c)) {
      while (_At < _End && IsKindChar(*_At))
        ++_At;
      parameter.type = Type::Typed;
      parameter.text = std::string_view(start, static_cast<std::size_t>(_At - start));
      if (!SkipSpace(_At, _End) || _At >= _End || *_At != '(')
        return false;
      ++_At;
      return List(parameter.items, nesting + 1);
    }
    return false;
  }

  bool Number(std::uint32_t &number) {
    const char *start = _At;
    std::uint64_t value = 0;
    // The value is held in 64 bits and tested before each digit, so it can pass 32 bits by one
    // digit at most without overflowing.
    while (_At < _End && IsDigit(*_At) && value <= 0xffffffffu)
      value = value * 10 + static_cast<std::uint64_t>(*_At++ - '0');
    if (_At == start || value > 0xffffffffu)
      return false;
    number = static_cast<std::uint32_t>(value);
    return true;
  }

  const char *_At;
  const char *_End;
};

} // namespace

StepEntities::~StepEntities() {
  // Open maps the file and indexes all of it, so the size of the text is the size of the mapping.
  if (_Mapped)
    munmap(_Mapped, _Text.size());
}

bool StepEntities::Open(const std::string &fileName, std::string &problem) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  // An empty file is refused here, as a mapping of length zero cannot be made.
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size <= 0) {
    problem = std::string("cannot map the file: ") + std::strerror(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(status.st_size);
  void *text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // The mapping stays valid once the descriptor is closed.
  close(fd);
  if (text == MAP_FAILED)
    return problem = std::string("cannot map the file: ") + std::strerror(errno), false;
  // Set before indexing, so that the destructor unmaps the file even when Index fails.
  _Mapped = text;
  return Index(std::string_view(static_cast<const char *>(text), size), problem);
}

bool StepEntities::Index(std::string_view text, std::string &problem) {
  // Only a view is kept: the text must outlive this object.
  _Text = text;
  // Places in the text are kept in 32 bits.
  if (_Text.size() >= 0xffffffffu)
    return problem = "a file of 4 GB or more", false;
  const char *at = _Text.data();
  // The header's entities are told apart from the data's by the sections.
  const std::string_view start =
      _Text.substr(0, std::min(_Text.size(), StepHeaderRecogniser::kDecidedWithin));
  if (RecogniseStepStart(start) != StepStart::Step)
    return problem = "not a STEP file: it does not start with ISO-10303-21;", false;
  at += start.find(StepHeaderRecogniser::kHeader) + StepHeaderRecogniser::kHeader.size();
  return IndexHeader(at, problem) && IndexData(at, problem) && NumberEntities(problem);
}

// From the HEADER section to past DATA;, noting where FILE_NAME's name and
// time stamp are.
bool StepEntities::IndexHeader(const char *&at, std::string &problem) {
  const char *end = _Text.data() + _Text.size();
  if (!SkipSpace(at, end) || !StartsWith(at, end, "HEADER;"))
    return problem = "no HEADER section", false;
  at += 7;
  // In the order in which FindNameAndStamp fills them: the name's begin and end, then the stamp's.
  std::size_t *bounds[4] = {&nameBegin, &nameEnd, &stampBegin, &stampEnd};
  for (;;) {
    if (!SkipSpace(at, end) || at >= end)
      return problem = "no DATA section", false;
    if (StartsWith(at, end, "ENDSEC;")) {
      at += 7;
      break;
    }
    // `nameEnd` is 0 until a name has been found, so a later FILE_NAME does not replace the first.
    if (StartsWith(at, end, "FILE_NAME") && nameEnd == 0)
      FindNameAndStamp(_Text.data(), at, end, bounds);
    if (!SkipToEntityEnd(at, end))
      return problem = "a header entity is not closed", false;
    ++at;
  }
  // The data section must follow the header at once; a file with another section between them is
  // refused.
  if (!SkipSpace(at, end) || !StartsWith(at, end, "DATA;"))
    return problem = "no DATA section after the header", false;
  at += 5;
  return true;
}

bool StepEntities::IndexData(const char *at, std::string &problem) {
  // The reserves only save regrowth: a denser file still fits, as both arrays can grow.
  const char *end = _Text.data() + _Text.size();
  // About one entity per 45 bytes, and two references each, in real files.
  _Entities.reserve(_Text.size() / 40);
  _Referred.reserve(_Text.size() / 16);
  for (;;) {
    if (!SkipSpace(at, end) || at >= end)
      return problem = "the data section does not end", false;
    if (StartsWith(at, end, "ENDSEC;")) {
      // The place of the data section's ENDSEC;, right after the last entity and any spaces or
      // comments.
      dataEnd = static_cast<std::size_t>(at - _Text.data());
      at += 7;
      break;
    }
    if (!IndexEntity(at, problem))
      return false;
  }
  // One data section is read; anything else before the closing line makes the file refused.
  if (!SkipSpace(at, end) || !StartsWith(at, end, "END-ISO-10303-21;"))
    return problem = "a section after the data", false;
  at += 17;
  if (!SkipSpace(at, end) || at != end)
    return problem = "text after END-ISO-10303-21;", false;
  return true;
}

// One entity, from its '#' to past its ';'.
bool StepEntities::IndexEntity(const char *&at, std::string &problem) {
  const char *end = _Text.data() + _Text.size();
  StepEntity entity;
  entity.begin = static_cast<std::uint32_t>(at - _Text.data());
  // The caller has made sure that `at` is before the end.
  if (*at++ != '#')
    return problem = "an entity does not start with #", false;
  std::uint64_t number = 0;
  const char *digits = at;
  while (at < end && IsDigit(*at) && number <= kLargestNumber)
    number = number * 10 + static_cast<std::uint64_t>(*at++ - '0');
  if (at == digits || number == 0 || number > kLargestNumber)
    return problem = "an entity number is not read", false;
  entity.number = static_cast<int>(number);
  if (!SkipSpace(at, end) || at >= end || *at++ != '=' || !SkipSpace(at, end) ||
      at >= end)
    return problem = "an entity has no =", false;
  // An entity that opens with '(' directly is a complex one, made of several KIND(...) parts: its
  // `type` stays empty, which is how the methods below recognise it.
  if (*at != '(') {
    const char *kind = at;
    while (at < end && IsKindChar(*at))
      ++at;
    entity.type = std::string_view(kind, static_cast<std::size_t>(at - kind));
    if (entity.type.empty() || !SkipSpace(at, end) || at >= end || *at != '(')
      return problem = "an entity has no kind", false;
  }
  entity.parameters = static_cast<std::uint32_t>(at + 1 - _Text.data());
  // An index rather than a pointer, since `_Referred` still grows and may move; NumberEntities
  // makes the views once it is complete.
  _FirstReference.push_back(_Referred.size());
  // `at` is still on the '(', so that the parentheses balance at the ';'.
  if (!SkipToEntityEnd(at, end, &_Referred))
    return problem = "entity #" + std::to_string(number) + " is not closed", false;
  entity.end = static_cast<std::uint32_t>(++at - _Text.data());
  _MaxNumber = std::max(_MaxNumber, static_cast<std::uint32_t>(number));
  _Entities.push_back(entity);
  return true;
}

// The table from numbers to places, dense unless the numbers are far
// apart, and each entity's references made views of where they ended up.
bool StepEntities::NumberEntities(std::string &problem) {
  const std::size_t count = _Entities.size();
  // One entry more than there are entities, so that the last one's references have an end too.
  _FirstReference.push_back(_Referred.size());
  for (std::size_t place = 0; place < count; ++place)
    _Entities[place].references =
        StepReferences(_Referred.data() + _FirstReference[place],
                       _Referred.data() + _FirstReference[place + 1]);
  _FirstReference = {};
  // With 1000 entities the limit is 8096: numbers up to 8000 get a table indexed by number,
  // numbers up to 10000 a sorted list searched by halves.
  _Dense = _MaxNumber <= 4 * count + 4096;
  if (_Dense) {
    _PlaceOf.assign(std::size_t{_MaxNumber} + 1, kNone);
    for (std::size_t place = 0; place < count; ++place) {
      std::uint32_t &at = _PlaceOf[static_cast<std::uint32_t>(_Entities[place].number)];
      // A place already taken means that the number was met before.
      if (at != kNone)
        return problem = "entity #" + std::to_string(_Entities[place].number) +
                         " is written twice",
               false;
      at = static_cast<std::uint32_t>(place);
    }
    return true;
  }
  _Sorted.reserve(count);
  for (std::size_t place = 0; place < count; ++place)
    _Sorted.emplace_back(static_cast<std::uint32_t>(_Entities[place].number),
                         static_cast<std::uint32_t>(place));
  // Pairs sort by number first, which puts equal numbers side by side for the search below.
  std::sort(_Sorted.begin(), _Sorted.end());
  const auto twice = std::adjacent_find(
      _Sorted.begin(), _Sorted.end(),
      [](const auto &one, const auto &next) { return one.first == next.first; });
  if (twice != _Sorted.end())
    return problem = "entity #" + std::to_string(twice->first) + " is written twice",
           false;
  return true;
}

const StepEntity *StepEntities::FindSparse(std::uint32_t number) const {
  // Place 0 makes the smallest pair with this number, so the search cannot pass over its entry.
  const auto found = std::lower_bound(_Sorted.begin(), _Sorted.end(),
                                      std::make_pair(number, std::uint32_t{0}));
  return found != _Sorted.end() && found->first == number ? &_Entities[found->second]
                                                          : nullptr;
}

// The text of an entity's parameters, from after its (first) '(' to its
// ';'.
const char *StepEntities::ParametersBegin(const StepEntity &entity) const {
  return _Text.data() + entity.parameters;
}
const char *StepEntities::ParametersEnd(const StepEntity &entity) const {
  // `end` is just past the ';', so one less leaves the ';' out.
  return _Text.data() + entity.end - 1;
}

std::vector<std::string_view> StepEntities::ComplexKinds(std::uint32_t number) const {
  // The number must be that of an entity in the file, as the result of Find is used at once; the
  // same holds for Parameters and PartParameters.
  const StepEntity &entity = *Find(number);
  if (!entity.type.empty())
    return {entity.type};
  // Each part is KIND(...), its parameters passed over parenthesis by
  // parenthesis; the last ')' closes the whole.
  std::vector<std::string_view> kinds;
  const char *at = ParametersBegin(entity);
  const char *end = ParametersEnd(entity);
  for (;;) {
    // An empty result means that the parts could not be read.
    if (!SkipSpace(at, end) || at >= end)
      return {};
    if (*at == ')')
      return kinds;
    const char *start = at;
    while (at < end && IsKindChar(*at))
      ++at;
    kinds.emplace_back(start, static_cast<std::size_t>(at - start));
    if (at == start || !SkipSpace(at, end) || at >= end || *at != '(')
      return {};
    int depth = 0;
    // Starts on the part's '(' and ends just past the ')' that matches it. Strings and comments
    // are skipped whole, since a parenthesis in them does not count.
    do {
      if (*at == '\'') {
        if (!SkipString(at, end))
          return {};
        continue;
      }
      if (*at == '/' && at + 1 < end && at[1] == '*') {
        if (!SkipSpace(at, end))
          return {};
        continue;
      }
      depth += *at == '(' ? 1 : *at == ')' ? -1 : 0;
      ++at;
    } while (depth > 0 && at < end);
  }
}

bool StepEntities::Parameters(std::uint32_t number,
                              std::vector<StepParameter> &parameters) const {
  parameters.clear();
  const StepEntity &entity = *Find(number);
  if (entity.type.empty())
    return false;
  ParameterParser parser(ParametersBegin(entity), ParametersEnd(entity));
  // The list must take up the whole text before the ';', so anything after its ')' makes this
  // false.
  return parser.List(parameters, 0) && parser.AtEnd();
}

bool StepEntities::PartParameters(std::uint32_t number, std::string_view kind,
                                  std::vector<StepParameter> &parameters) const {
  parameters.clear();
  const StepEntity &entity = *Find(number);
  if (!entity.type.empty())
    return false;
  const char *at = ParametersBegin(entity);
  const char *end = ParametersEnd(entity);
  for (;;) {
    if (!SkipSpace(at, end) || at >= end || *at == ')')
      return false;
    const char *start = at;
    while (at < end && IsKindChar(*at))
      ++at;
    const std::string_view part(start, static_cast<std::size_t>(at - start));
    if (at == start || !SkipSpace(at, end) || at >= end || *at != '(')
      return false;
    // Parts before the wanted one are parsed as well, to find where they end; one that cannot be
    // parsed ends the search.
    ParameterParser parser(at + 1, end);
    if (!parser.List(parameters, 0))
      return false;
    if (part == kind)
      return true;
    // List appends, so the items of a part that was not asked for must go before the next is
    // parsed.
    parameters.clear();
    at = parser.Position();
  }
}

} // namespace matvisu
