// The entities of a STEP file's data section, found in one pass over the
// text (memory-mapped, or given), without building any of them: each
// entity's number, its kind, where it is and the entities it names.
// Parameters are parsed only for the entities a reader asks about. Both
// the structure reader and the edit of a file's text (StepEntityText.h)
// read the file through this one index; no Open CASCADE in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace matvisu {

/// One parameter of an entity: a reference, a string, a number, an
/// enumeration (".BOTH."), a list, unset ($ or *), or a typed value
/// (KIND(...)); `text` holds the string's bytes as written ('' undoubled),
/// the number, the enumeration's name or the type's kind.
struct StepParameter {
  enum class Type { Reference, String, Number, Enumeration, List, Unset, Typed };
  Type type = Type::Unset;
  std::uint32_t reference = 0;
  std::string_view text;
  std::vector<StepParameter> items; // of a list or a typed value
};

/// The entity `parameter` refers to, in `number`; false when it is no
/// reference.
inline bool RefOf(const StepParameter &parameter, std::uint32_t &number) {
  number = parameter.reference;
  return parameter.type == StepParameter::Type::Reference;
}

/// The entities one entity names, in the order written: a view into its
/// index.
class StepReferences {
public:
  StepReferences() = default;
  StepReferences(const std::uint32_t *first, const std::uint32_t *last)
      : _First(first), _Last(last) {}
  const std::uint32_t *begin() const { return _First; }
  const std::uint32_t *end() const { return _Last; }
  std::size_t size() const { return static_cast<std::size_t>(_Last - _First); }
  bool empty() const { return _First == _Last; }
  int front() const { return static_cast<int>(*_First); }
  int back() const { return static_cast<int>(_Last[-1]); }
  int operator[](std::size_t at) const { return static_cast<int>(_First[at]); }

private:
  const std::uint32_t *_First = nullptr;
  const std::uint32_t *_Last = nullptr;
};

/// One entity of the data section, as its text holds it.
struct StepEntity {
  int number = 0;
  /// From its '#' to just past its ';', and where its parameters start
  /// (past the kind's '(', or the first '('), as offsets in the text (of
  /// less than 4 GB).
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t parameters = 0;
  /// Its kind as written ("STYLED_ITEM"); empty for an entity of several
  /// kinds, "#5=(A()B())", whose kinds StepEntities::ComplexKinds gives.
  std::string_view type;
  StepReferences references;
};

/// The file's text and its entities; the text lives as long as this when
/// Open mapped it, as long as the caller keeps it when Index was given it.
class StepEntities {
public:
  StepEntities() = default;
  ~StepEntities();
  StepEntities(const StepEntities &) = delete;
  StepEntities &operator=(const StepEntities &) = delete;

  /// Maps `fileName` and indexes it. False, with one line in `problem`, for
  /// text this index does not read: it reads the plain form of every
  /// entity and leaves anything unusual to a full parser.
  bool Open(const std::string &fileName, std::string &problem);
  /// Indexes `text`, which the caller keeps; as Open.
  bool Index(std::string_view text, std::string &problem);

  /// Whether `number` names an entity, and that entity (null for none).
  bool Has(std::uint32_t number) const { return Find(number) != nullptr; }
  const StepEntity *Find(std::uint32_t number) const {
    if (!_Dense)
      return FindSparse(number);
    const std::uint32_t place = number < _PlaceOf.size() ? _PlaceOf[number] : kNone;
    return place == kNone ? nullptr : &_Entities[place];
  }
  /// The highest entity number.
  std::uint32_t MaxNumber() const { return _MaxNumber; }
  /// The entity's kind ("ADVANCED_FACE"); empty for one of several kinds
  /// ("(A(...)B(...))"), whose kinds ComplexKinds gives. `number` must name
  /// an entity.
  std::string_view Kind(std::uint32_t number) const { return Find(number)->type; }
  std::vector<std::string_view> ComplexKinds(std::uint32_t number) const;
  /// The entity's parameters; false when they are not well formed.
  bool Parameters(std::uint32_t number, std::vector<StepParameter> &parameters) const;
  /// The parameters of `number`, which must be of `kind` with `count` of
  /// them; false otherwise.
  bool Get(std::uint32_t number, std::string_view kind, std::size_t count,
           std::vector<StepParameter> &parameters) const {
    const StepEntity *entity = Find(number);
    return entity && entity->type == kind && Parameters(number, parameters) &&
           parameters.size() == count;
  }
  /// The parameters of part `kind` of an entity of several kinds; false
  /// when it has no such part or its parts are not well formed.
  bool PartParameters(std::uint32_t number, std::string_view kind,
                      std::vector<StepParameter> &parameters) const;

  /// The entities in the order of the file.
  const std::vector<StepEntity> &InFileOrder() const { return _Entities; }
  std::string_view Text() const { return _Text; }
  std::size_t Bytes() const { return _Text.size(); }
  /// Where FILE_NAME's first two values (the name and the time stamp) are,
  /// as [begin, end) of each quoted string; all zero when there is none.
  std::size_t nameBegin = 0, nameEnd = 0, stampBegin = 0, stampEnd = 0;
  /// Where the data section's ENDSEC begins.
  std::size_t dataEnd = 0;

private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  bool IndexHeader(const char *&at, std::string &problem);
  bool IndexData(const char *at, std::string &problem);
  bool IndexEntity(const char *&at, std::string &problem);
  bool NumberEntities(std::string &problem);
  const StepEntity *FindSparse(std::uint32_t number) const;
  const char *ParametersBegin(const StepEntity &entity) const;
  const char *ParametersEnd(const StepEntity &entity) const;

  void *_Mapped = nullptr;
  std::string_view _Text;
  std::vector<StepEntity> _Entities;    // in file order
  std::vector<std::uint32_t> _Referred; // every entity's references, one after another
  std::vector<std::size_t> _FirstReference; // while indexing: each entity's first in it
  std::vector<std::uint32_t> _PlaceOf;      // by number, when dense: its place or kNone
  std::vector<std::pair<std::uint32_t, std::uint32_t>> _Sorted; // (number, place), else
  bool _Dense = true;
  std::uint32_t _MaxNumber = 0;
};

} // namespace matvisu
