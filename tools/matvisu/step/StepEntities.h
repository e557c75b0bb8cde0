// The entities of a STEP file's data section, found in one pass over the
// memory-mapped text, without building any of them: each entity's number,
// its kind and where its parameters are. Parameters are parsed only for the
// entities a reader asks about. No Open CASCADE in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

/// The file's text, mapped, and its entities; the text lives as long as this.
class StepEntities {
public:
  StepEntities() = default;
  ~StepEntities();
  StepEntities(const StepEntities &) = delete;
  StepEntities &operator=(const StepEntities &) = delete;

  /// Maps `fileName` and indexes its data section. False, with one line in
  /// `problem`, for text this index does not read: it reads the plain form
  /// of every entity and leaves anything unusual to a full parser.
  bool Open(const std::string &fileName, std::string &problem);

  /// The highest entity number, and whether `number` names an entity.
  std::uint32_t MaxNumber() const {
    return static_cast<std::uint32_t>(_Entities.size()) - 1;
  }
  bool Has(std::uint32_t number) const {
    return number < _Entities.size() && _Entities[number].parameters != nullptr;
  }
  /// The entity's kind ("ADVANCED_FACE"); empty for one of several kinds
  /// ("(A(...)B(...))"), whose kinds ComplexKinds gives.
  std::string_view Kind(std::uint32_t number) const;
  std::vector<std::string_view> ComplexKinds(std::uint32_t number) const;
  /// The entity's parameters; false when they are not well formed.
  bool Parameters(std::uint32_t number, std::vector<StepParameter> &parameters) const;

  /// The numbers of the entities in the order of the file.
  const std::vector<std::uint32_t> &InFileOrder() const { return _Order; }
  std::size_t Bytes() const { return _Size; }

private:
  struct Entity {
    const char *kind = nullptr; // null for a complex entity
    std::uint32_t kindLength = 0;
    const char *parameters = nullptr; // after the kind's '(' (or the first '(')
    const char *end = nullptr;        // at the closing ';'
  };
  bool IndexData(const char *from, const char *to, std::string &problem);

  const char *_Text = nullptr;
  std::size_t _Size = 0;
  std::vector<Entity> _Entities; // by number
  std::vector<std::uint32_t> _Order;
};

} // namespace matvisu
