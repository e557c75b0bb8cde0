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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKindChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' ||
         c == '-';
}

// Moves `at` past spaces and comments; false at an unclosed comment.
bool SkipSpace(const char *&at, const char *end) {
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
// strings and comments: `at` is left on the ';'.
bool SkipToEntityEnd(const char *&at, const char *end) {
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

bool StartsWith(const char *at, const char *end, const char *word) {
  const std::size_t length = std::strlen(word);
  return static_cast<std::size_t>(end - at) >= length &&
         std::memcmp(at, word, length) == 0;
}

// Parses one parameter list's items, from after its '(' to past its ')'.
class ParameterParser {
public:
  ParameterParser(const char *at, const char *end) : _At(at), _End(end) {}

  bool List(std::vector<StepParameter> &items, int nesting) {
    if (nesting > kMaxNesting || !SkipSpace(_At, _End))
      return false;
    if (_At < _End && *_At == ')') {
      ++_At;
      return true;
    }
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

  bool AtEnd() { return SkipSpace(_At, _End) && _At == _End; }
  const char *Position() const { return _At; }

private:
  bool One(StepParameter &parameter, int nesting) {
    if (!SkipSpace(_At, _End) || _At >= _End)
      return false;
    const char c = *_At;
    const char *start = _At;
    using Type = StepParameter::Type;
    if (c == '#') {
      ++_At;
      return Number(parameter.reference) && (parameter.type = Type::Reference, true);
    }
    if (c == '\'') {
      if (!SkipString(_At, _End))
        return false;
      parameter.type = Type::String;
      parameter.text =
          std::string_view(start + 1, static_cast<std::size_t>(_At - start - 2));
      return true;
    }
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
      while (_At < _End && (IsDigit(*_At) || *_At == '.' || *_At == 'E' || *_At == 'e' ||
                            *_At == '-' || *_At == '+'))
        ++_At;
      parameter.type = Type::Number;
      parameter.text = std::string_view(start, static_cast<std::size_t>(_At - start));
      return true;
    }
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
  if (_Text)
    munmap(const_cast<char *>(_Text), _Size);
}

bool StepEntities::Open(const std::string &fileName, std::string &problem) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size <= 0) {
    problem = std::string("cannot map the file: ") + std::strerror(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  _Size = static_cast<std::size_t>(status.st_size);
  void *text = mmap(nullptr, _Size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) {
    problem = std::string("cannot map the file: ") + std::strerror(errno);
    _Size = 0;
    return false;
  }
  _Text = static_cast<const char *>(text);
  const char *at = _Text;
  const char *end = _Text + _Size;
  // The header's entities are told apart from the data's by the sections.
  const std::string_view start(
      at, std::min<std::size_t>(_Size, StepHeaderRecogniser::kDecidedWithin));
  if (RecogniseStepStart(start) != StepStart::Step)
    return problem = "not a STEP file: it does not start with ISO-10303-21;", false;
  at += start.find(StepHeaderRecogniser::kHeader) + StepHeaderRecogniser::kHeader.size();
  if (!SkipSpace(at, end) || !StartsWith(at, end, "HEADER;"))
    return problem = "no HEADER section", false;
  at += 7;
  for (;;) {
    if (!SkipSpace(at, end) || at >= end)
      return problem = "no DATA section", false;
    if (StartsWith(at, end, "ENDSEC;")) {
      at += 7;
      break;
    }
    if (!SkipToEntityEnd(at, end))
      return problem = "a header entity is not closed", false;
    ++at;
  }
  if (!SkipSpace(at, end) || !StartsWith(at, end, "DATA;"))
    return problem = "no DATA section after the header", false;
  return IndexData(at + 5, end, problem);
}

bool StepEntities::IndexData(const char *at, const char *end, std::string &problem) {
  std::vector<std::pair<std::uint32_t, Entity>> found;
  std::uint32_t highest = 0;
  for (;;) {
    if (!SkipSpace(at, end) || at >= end)
      return problem = "the data section does not end", false;
    if (StartsWith(at, end, "ENDSEC;")) {
      at += 7;
      break;
    }
    if (*at++ != '#')
      return problem = "an entity does not start with #", false;
    std::uint64_t number = 0;
    const char *digits = at;
    while (at < end && IsDigit(*at) && number <= 0xffffffffu)
      number = number * 10 + static_cast<std::uint64_t>(*at++ - '0');
    if (at == digits || number == 0 || number >= 0xffffffffu)
      return problem = "an entity number is not read", false;
    if (!SkipSpace(at, end) || at >= end || *at++ != '=' || !SkipSpace(at, end) ||
        at >= end)
      return problem = "an entity has no =", false;
    Entity entity;
    if (*at == '(') {
      entity.parameters = at + 1;
    } else {
      entity.kind = at;
      while (at < end && IsKindChar(*at))
        ++at;
      entity.kindLength = static_cast<std::uint32_t>(at - entity.kind);
      if (entity.kindLength == 0 || !SkipSpace(at, end) || at >= end || *at != '(')
        return problem = "an entity has no kind", false;
      entity.parameters = at + 1;
    }
    if (!SkipToEntityEnd(at, end))
      return problem = "entity #" + std::to_string(number) + " is not closed", false;
    entity.end = at++;
    found.emplace_back(static_cast<std::uint32_t>(number), entity);
    highest = std::max(highest, static_cast<std::uint32_t>(number));
  }
  if (!SkipSpace(at, end) || !StartsWith(at, end, "END-ISO-10303-21;"))
    return problem = "a section after the data", false;
  at += 17;
  if (!SkipSpace(at, end) || at != end)
    return problem = "text after END-ISO-10303-21;", false;
  // Numbers far apart would make the table by number larger than the file.
  if (highest > 4 * found.size() + 4096)
    return problem = "entity numbers too sparse", false;
  _Entities.assign(std::size_t{highest} + 1, Entity());
  _Order.reserve(found.size());
  for (const auto &[number, entity] : found) {
    if (_Entities[number].parameters)
      return problem = "entity #" + std::to_string(number) + " is written twice", false;
    _Entities[number] = entity;
    _Order.push_back(number);
  }
  return true;
}

std::string_view StepEntities::Kind(std::uint32_t number) const {
  const Entity &entity = _Entities[number];
  return entity.kind ? std::string_view(entity.kind, entity.kindLength)
                     : std::string_view();
}

std::vector<std::string_view> StepEntities::ComplexKinds(std::uint32_t number) const {
  const Entity &entity = _Entities[number];
  if (entity.kind)
    return {Kind(number)};
  // Each part is KIND(...), its parameters passed over parenthesis by
  // parenthesis; the last ')' closes the whole.
  std::vector<std::string_view> kinds;
  const char *at = entity.parameters;
  const char *end = entity.end;
  for (;;) {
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
  const Entity &entity = _Entities[number];
  if (!entity.kind)
    return false;
  ParameterParser parser(entity.parameters, entity.end);
  return parser.List(parameters, 0) && parser.AtEnd();
}

bool StepEntities::PartParameters(std::uint32_t number, std::string_view kind,
                                  std::vector<StepParameter> &parameters) const {
  parameters.clear();
  const Entity &entity = _Entities[number];
  if (entity.kind)
    return false;
  const char *at = entity.parameters;
  const char *end = entity.end;
  for (;;) {
    if (!SkipSpace(at, end) || at >= end || *at == ')')
      return false;
    const char *start = at;
    while (at < end && IsKindChar(*at))
      ++at;
    const std::string_view part(start, static_cast<std::size_t>(at - start));
    if (at == start || !SkipSpace(at, end) || at >= end || *at != '(')
      return false;
    ParameterParser parser(at + 1, end);
    if (!parser.List(parameters, 0))
      return false;
    if (part == kind)
      return true;
    parameters.clear();
    at = parser.Position();
  }
}

} // namespace matvisu
