// Styles by context in a STEP file, as the full read takes them: a style in
// the context of a representation of a use's shape colours that component
// (the instance's own colour); one in the context of a representation of a
// chain of uses (a SPECIFIED_HIGHER_USAGE_OCCURRENCE) colours each
// occurrence of that chain (a covering); an INVISIBILITY of a component's
// style hides the component. Anything else by context is left to the full
// read. The structure reader (StepStructure.cpp) owns one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "step/StepEntities.h"
#include "step/StructureParts.h"

namespace matvisu {

class ContextStyles {
public:
  /// `entities` outlives this.
  explicit ContextStyles(const StepEntities &entities) : _Entities(entities) {}

  /// Whether `of`, what a PRODUCT_DEFINITION_SHAPE `shape` is the shape of,
  /// is a chain of uses; noted when it is.
  bool NoteChainShape(std::uint32_t shape, std::uint32_t of);
  /// Notes `representation`, of the shape `shape` of a use or a chain;
  /// false when it is not a representation of placements alone, which
  /// styles take as a context.
  bool NoteContext(std::uint32_t representation, std::uint32_t shape,
                   std::string &whyNot);
  /// Every chain as its uses, from the upper one down, and what each noted
  /// context stands for, once every use is known.
  bool ReadChains(const std::unordered_map<std::uint32_t, Usage> &usages,
                  std::string &whyNot);

  /// The context of a styled item's styles, of `surface` colour, on an item
  /// of `part` (0: an item of no part's solids); `Contains(use, part)`
  /// tells whether the use places that part.
  template <typename Contains>
  bool Apply(std::uint32_t context, std::uint32_t styled,
             std::optional<std::uint32_t> surface, std::uint32_t part,
             const Contains &contains, std::string &whyNot) {
    const auto found = _ContextOf.find(context);
    if (found == _ContextOf.end())
      return Fail(whyNot, "a style in the context of another representation");
    const Context &of = found->second;
    if (part == 0 || !contains(of.use ? of.use : _Chains[of.chain].uses.back(), part))
      return Fail(whyNot, "a style by context on an item outside its component");
    return of.use ? ApplyToUse(of.use, styled, surface, whyNot)
                  : ApplyToChain(of.chain, surface, whyNot);
  }
  /// Every INVISIBILITY, which must hide components' styles alone.
  bool ReadInvisibility(std::string &whyNot);

  /// What the styles leave on one use.
  struct OfUse {
    std::optional<std::uint32_t> surface; // its own colour
    bool coloured = false;                // by some style
    bool hidden = false;
  };
  const OfUse *Of(std::uint32_t use) const {
    const auto found = _OfUse.find(use);
    return found == _OfUse.end() ? nullptr : &found->second;
  }
  /// A chain of uses, from the upper one down, and its colour.
  struct Chain {
    std::vector<std::uint32_t> uses;
    std::optional<std::uint32_t> rgb;
  };
  /// The coloured chains by their upper use.
  std::unordered_map<std::uint32_t, std::vector<const Chain *>> ChainsByUpperUse() const;

private:
  struct Context {
    std::uint32_t use = 0; // of a use's shape
    std::size_t chain = 0; // else of this chain's (in _Chains)
  };
  bool ApplyToUse(std::uint32_t use, std::uint32_t styled,
                  std::optional<std::uint32_t> surface, std::string &whyNot);
  bool ApplyToChain(std::size_t chain, std::optional<std::uint32_t> surface,
                    std::string &whyNot);
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> LowerChains() const;
  bool ChainOf(std::uint32_t shuo, const std::unordered_map<std::uint32_t, Usage> &usages,
               std::vector<std::uint32_t> &uses, std::string &whyNot) const;
  static bool Fail(std::string &whyNot, std::string what) {
    whyNot = std::move(what);
    return false;
  }

  const StepEntities &_Entities;
  std::unordered_map<std::uint32_t, std::uint32_t> _ChainOfShape; // shape -> its SHUO
  std::unordered_map<std::uint32_t, std::uint32_t>
      _ShapeOfContext;                                   // representation -> shape
  std::unordered_map<std::uint32_t, Context> _ContextOf; // by representation
  std::vector<Chain> _Chains;
  std::vector<bool> _ChainColoured; // per chain
  std::unordered_map<std::uint32_t, OfUse> _OfUse;
  std::unordered_map<std::uint32_t, std::uint32_t> _UseOfStyled; // component styles
};

} // namespace matvisu
