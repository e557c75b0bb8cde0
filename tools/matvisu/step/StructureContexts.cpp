/*
 * Resolves which component or chain of uses a style given by context belongs to, and gives up with
 * a reason in `whyNot` on forms it does not take. Calls depend on their order: shapes and
 * representations are noted first, ReadChains then turns them into contexts, Apply puts styles on
 * those contexts, and ReadInvisibility comes last because it looks styles up by what Apply
 * recorded. Of and ChainsByUpperUse read the outcome.
 */
#include "step/StructureContexts.h"

#include <map>

namespace matvisu {
namespace {

constexpr std::string_view kChainKind = "SPECIFIED_HIGHER_USAGE_OCCURRENCE";
// Chains longer than this are left to the full read.
constexpr int kMaxChain = 64;

} // namespace

// False here means only that `of` is no chain, not that reading failed, so no reason is given. Has
// is asked before Kind, so a reference to an absent entity ends here too.
bool ContextStyles::NoteChainShape(std::uint32_t shape, std::uint32_t of) {
  if (!_Entities.Has(of) || _Entities.Kind(of) != kChainKind)
    return false;
  _ChainOfShape.emplace(shape, of);
  return true;
}

bool ContextStyles::NoteContext(std::uint32_t representation, std::uint32_t shape,
                                std::string &whyNot) {
  std::vector<StepParameter> p;
  if (!_Entities.Get(representation, "SHAPE_REPRESENTATION", 3, p) ||
      p[1].type != StepParameter::Type::List)
    return Fail(whyNot, "a representation of a use of another form");
  // An empty list passes. A single item that is no reference, or refers to anything but a 3D
  // placement, refuses the representation, since it could carry geometry of its own.
  for (const StepParameter &item : p[1].items) {
    std::uint32_t number = 0;
    if (!RefOf(item, number) || !_Entities.Has(number) ||
        _Entities.Kind(number) != "AXIS2_PLACEMENT_3D")
      return Fail(whyNot, "a representation of a use with a shape of its own");
  }
  // A representation stands for one shape: noting it a second time fails, even for the same shape.
  if (!_ShapeOfContext.emplace(representation, shape).second)
    return Fail(whyNot, "a representation of several uses");
  return true;
}

// A chain's upper usage is a use (the full read takes no colour on a chain
// whose upper usage is another chain), and for a chain that goes on from
// `uses`, that chain; its next usage is a use of what the upper one places.
bool ContextStyles::ChainOf(std::uint32_t shuo,
                            const std::unordered_map<std::uint32_t, Usage> &usages,
                            std::vector<std::uint32_t> &uses, std::string &whyNot) const {
  // With `uses` empty, both usages are appended; otherwise only the next one. Say use 10 places
  // product 5 and use 11 lies in assembly 5: the first call gives {10, 11}. A lower chain whose
  // next usage 12 lies in the product of 11 then makes it {10, 11, 12}.
  std::vector<StepParameter> p;
  std::uint32_t upper = 0, next = 0;
  if (!_Entities.Get(shuo, kChainKind, 8, p) || !RefOf(p[6], upper) ||
      !RefOf(p[7], next) || !usages.count(next))
    return Fail(whyNot, "a chain of uses of another form");
  if (uses.empty() && !usages.count(upper))
    return Fail(whyNot, "a colour in context of a chain whose upper usage is a chain");
  if (uses.empty())
    uses.push_back(upper);
  // at() cannot throw: `next` was looked up above, and what is in `uses` was looked up before it
  // was appended.
  if (usages.at(uses.back()).product != usages.at(next).assembly)
    return Fail(whyNot, "a chain of uses that are not one in the other");
  uses.push_back(next);
  return true;
}

// The chains by their upper usage: the full read goes on down a chain
// through the chains that have it for their upper usage.
std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>
ContextStyles::LowerChains() const {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lower;
  std::vector<StepParameter> p;
  // Without a noted chain shape the map stays empty and no entity is parsed. The lists keep file
  // order, and chains count here whether or not a shape was noted for them.
  for (const StepEntity &entity : _Entities.InFileOrder())
    if (!_ChainOfShape.empty() && entity.type == kChainKind &&
        _Entities.Get(static_cast<std::uint32_t>(entity.number), kChainKind, 8, p) &&
        p[6].type == StepParameter::Type::Reference)
      lower[p[6].reference].push_back(static_cast<std::uint32_t>(entity.number));
  return lower;
}

bool ContextStyles::ReadChains(const std::unordered_map<std::uint32_t, Usage> &usages,
                               std::string &whyNot) {
  std::unordered_map<std::uint32_t, std::uint32_t> useOfShape;
  for (const auto &[number, usage] : usages)
    useOfShape.emplace(usage.shape, number);
  // In file order of the chains' shapes, so that the chains are numbered
  // alike on every run.
  const std::map<std::uint32_t, std::uint32_t> chainShapes(_ChainOfShape.begin(),
                                                           _ChainOfShape.end());
  const auto lowerChains = LowerChains();
  std::unordered_map<std::uint32_t, std::size_t> chainOfShape;
  for (const auto &[shape, shuo] : chainShapes) {
    Chain chain;
    if (!ChainOf(shuo, usages, chain.uses, whyNot))
      return false;
    // Follows the one chain that has the current one for its upper usage, until none has. Each
    // round appends one use.
    for (auto lower = lowerChains.find(shuo); lower != lowerChains.end();
         lower = lowerChains.find(lower->second.front())) {
      // The size limit also ends a loop of chains that are each other's upper usage, which would
      // otherwise go on for ever.
      if (lower->second.size() != 1 || chain.uses.size() > kMaxChain)
        return Fail(whyNot, "a chain of uses that goes on in several ways");
      if (!ChainOf(lower->second.front(), usages, chain.uses, whyNot))
        return false;
    }
    chainOfShape.emplace(shape, _Chains.size());
    _Chains.push_back(std::move(chain));
  }
  // Sized only now that the number of chains is final; ApplyToChain indexes it by the same
  // positions as _Chains.
  _ChainColoured.assign(_Chains.size(), false);
  for (const auto &[representation, shape] : _ShapeOfContext) {
    Context context;
    // A context keeps either a use or a chain. `use` left at 0 is what tells Apply to take `chain`
    // instead, so a chain's context must not set it.
    const auto use = useOfShape.find(shape);
    const auto chain = chainOfShape.find(shape);
    if (use != useOfShape.end())
      context.use = use->second;
    else if (chain != chainOfShape.end())
      context.chain = chain->second;
    else
      return Fail(whyNot, "a shape definition of another form");
    _ContextOf.emplace(representation, context);
  }
  return true;
}

// A component takes one colour: two styles of it are the full read's to
// weigh.
bool ContextStyles::ApplyToUse(std::uint32_t use, std::uint32_t styled,
                               std::optional<std::uint32_t> surface,
                               std::string &whyNot) {
  OfUse &of = _OfUse[use];
  // `coloured` is kept apart from `surface` because a style without a surface colour counts as
  // well: after one such style, a second that has a colour still fails.
  if (of.coloured)
    return Fail(whyNot, "several styles of one component");
  of.coloured = true;
  of.surface = surface;
  _UseOfStyled.emplace(styled, use);
  return true;
}

bool ContextStyles::ApplyToChain(std::size_t chain, std::optional<std::uint32_t> surface,
                                 std::string &whyNot) {
  // As for a component, a style without a colour takes the chain's only place, though
  // ChainsByUpperUse then leaves that chain out.
  if (_ChainColoured[chain])
    return Fail(whyNot, "several styles of one chain of uses");
  _ChainColoured[chain] = true;
  _Chains[chain].rgb = surface;
  return true;
}

bool ContextStyles::ReadInvisibility(std::string &whyNot) {
  std::vector<StepParameter> p;
  for (const StepEntity &entity : _Entities.InFileOrder()) {
    if (entity.type != "INVISIBILITY")
      continue;
    if (!_Entities.Get(static_cast<std::uint32_t>(entity.number), "INVISIBILITY", 1, p) ||
        p[0].type != StepParameter::Type::List)
      return Fail(whyNot, "an invisibility of another form");
    for (const StepParameter &item : p[0].items) {
      std::uint32_t styled = 0;
      // Only styles that ApplyToUse recorded are found, so hiding a chain's style, or a style not
      // applied yet, fails.
      const auto use =
          RefOf(item, styled) ? _UseOfStyled.find(styled) : _UseOfStyled.end();
      if (use == _UseOfStyled.end())
        return Fail(whyNot, "an invisibility of what is no component's style");
      _OfUse[use->second].hidden = true;
    }
  }
  return true;
}

std::unordered_map<std::uint32_t, std::vector<const ContextStyles::Chain *>>
ContextStyles::ChainsByUpperUse() const {
  // The pointers lead into _Chains and hold only while that vector is neither changed nor
  // destroyed. front() is valid because ChainOf puts at least two uses in each chain.
  std::unordered_map<std::uint32_t, std::vector<const Chain *>> byUse;
  for (std::size_t at = 0; at < _Chains.size(); ++at)
    if (_ChainColoured[at] && _Chains[at].rgb)
      byUse[_Chains[at].uses.front()].push_back(&_Chains[at]);
  return byUse;
}

} // namespace matvisu
