/*
 * Turns the products, uses and styles already found into a Model, and afterwards maps its
 * references and instances back to the entities they came from. Build makes references depth first
 * through ReferenceOf, names them once they all exist, checks the limits and then adds coverings.
 * NewReference grows the model's references, _Namings, _Origins and _UsesOf together, so one index
 * serves all four, and _UsesOf holds one number per instance. Entities relies on what Build left
 * in those lists, so it must run after Build and on the same model.
 */
#include <algorithm>
#include <unordered_set>

#include "step/StructureRead.h"
#include "step/UniqueNames.h"
#include "step/XcafModel.h"

namespace matvisu {
namespace {

// Any kind but the two solids comes out as a face, so callers must pass only a styled solid or
// face.
const char *KindWord(std::string_view kind) {
  return kind == "MANIFOLD_SOLID_BREP" || kind == "BREP_WITH_VOIDS" ? "solid" : "face";
}

} // namespace

bool StructureRead::Entities(const Model &model, StepEntityMap &map,
                             std::string &whyNot) {
  if (!UsesTellApart(_Entities, _Usages))
    return Fail(whyNot, "uses of one product that may place it alike");
  const std::size_t count = model.references.size();
  map = StepEntityMap();
  map.references.resize(count);
  map.instances.resize(count);
  for (std::size_t reference = 0; reference < count; ++reference) {
    for (const std::uint32_t number : _UsesOf[reference]) {
      StepEntityMap::OfInstance use;
      // Number 0, an instance without a use, still gets a default entry, so that entry i keeps
      // describing instance i.
      if (number != 0) {
        use.use = static_cast<int>(number);
        use.assembly = static_cast<int>(_Usages[number].assembly);
        use.definition = static_cast<int>(_Usages[number].product);
        const ContextStyles::OfUse *styles = _Contexts.Of(number);
        // The size of the list so far is the index of the instance being described, so this must
        // run before the push_back below. A surface colour without a core means that OwnCore found
        // the component needs none of its own.
        use.holdsPartColour =
            styles && styles->surface &&
            !model.references[reference].instances[map.instances[reference].size()].core;
      }
      map.instances[reference].push_back(use);
    }
    const ReferenceOrigin &origin = _Origins[reference];
    if (origin.definition == 0)
      continue; // an added root or a part's rest
    const Product &part = _Products[origin.definition];
    if (!part.usages.empty())
      continue; // an assembly
    StepEntityMap::OfReference &entities = map.references[reference];
    entities.part = true;
    entities.definition = static_cast<int>(origin.definition);
    entities.context = static_cast<int>(part.context);
    entities.placement = static_cast<int>(part.placement);
    // A sub-object stands for its one face or solid; the part itself stands for all its solids.
    if (origin.entity != 0)
      entities.items = {static_cast<int>(origin.entity)};
    else
      entities.items.assign(part.solids.begin(), part.solids.end());
  }
  return true;
}

bool StructureRead::Build(const std::string &rootName, Model &model,
                          std::string &whyNot) {
  // Indices go in ascending order, which keeps the order of _Styled within each part; WholeColour
  // depends on it to let the last style win.
  for (std::size_t at = 0; at < _Styled.size(); ++at)
    _StylesOf[_Styled[at].product].push_back(at);
  _Chains = _Contexts.ChainsByUpperUse();
  // With at most one chain per upper use from here on, AddCoverings can take just the front one.
  for (const auto &[use, chains] : _Chains)
    if (chains.size() > 1)
      return Fail(whyNot, "several colours in context below one component");
  if (_Roots.size() == 1) {
    model.root = ReferenceOf(_Roots[0], kNoUser, model);
  } else {
    // Several free shapes are instances of a root named after the file.
    model.root = NewReference(model, {kNoUser, rootName, '/'}, std::nullopt);
    UniqueNames brothers;
    for (const std::uint32_t free : _Roots) {
      const std::string name = brothers.Take(InstanceName(_Products[free].name));
      // Made before model.references is indexed, because ReferenceOf may grow that vector and move
      // its elements.
      const std::size_t son = ReferenceOf(free, model.root, model);
      model.references[model.root].instances.push_back(Instance{name, son});
      _UsesOf[model.root].push_back(0);
    }
  }
  NameReferences(_Namings, model);
  // Must pass before AddCoverings, which walks every occurrence and would never finish on a
  // product that contains itself.
  if (!CheckSize(model, whyNot))
    return false;
  AddCoverings(model);
  return true;
}

// Each product gets one reference however often it is used: later uses find it in _ReferenceOf and
// only add an instance. A product without components is a part and gets its coloured sub-shapes
// instead of instances of other products.
std::size_t StructureRead::ReferenceOf(std::uint32_t definition, std::size_t user,
                                       Model &model) {
  auto known = _ReferenceOf.find(definition);
  if (known != _ReferenceOf.end())
    return known->second;
  const Product &product = _Products[definition];
  const std::size_t reference =
      NewReference(model, {user, product.name, '/'}, WholeColour(definition));
  _Origins[reference].definition = definition;
  // Registered before the components are visited, so a product that contains itself meets its own
  // index and the recursion ends; Measure then reports the cycle.
  _ReferenceOf.emplace(definition, reference);
  if (product.usages.empty()) {
    AddColouredSubShapes(definition, reference, model);
    return reference;
  }
  UniqueNames brothers;
  for (const std::uint32_t number : product.usages) {
    const Usage &usage = _Usages[number];
    const std::string instanceName = brothers.Take(
        InstanceName(usage.name.empty() ? _Products[usage.product].name : usage.name));
    const ContextStyles::OfUse *styles = _Contexts.Of(number);
    // The component's colour is asked for before the descent and its chains' colours after it, so
    // this order decides the order in which _Materials meets colours.
    const std::optional<std::size_t> core = OwnCore(styles, usage.product, model);
    const std::size_t son = ReferenceOf(usage.product, reference, model);
    model.references[reference].instances.push_back(
        Instance{instanceName, son, core, styles && styles->hidden});
    _UsesOf[reference].push_back(number);
    NoteChains(number, model);
  }
  return reference;
}

std::optional<std::uint32_t> StructureRead::WholeColour(std::uint32_t definition) {
  std::optional<std::uint32_t> colour;
  // No early exit: the last whole style wins, and one without a colour clears an earlier one.
  for (const std::size_t at : _StylesOf[definition])
    if (_Styled[at].whole)
      colour = _Styled[at].rgb;
  return colour;
}

std::optional<std::size_t> StructureRead::OwnCore(const ContextStyles::OfUse *styles,
                                                  std::uint32_t product, Model &model) {
  if (!styles || !styles->surface)
    return std::nullopt;
  const std::optional<std::uint32_t> productColour = WholeColour(product);
  // With a product of 0xff0000, a component of 0xff0000 gets no core and one of 0x00ff00 does. The
  // grey is ignored only if the component is hidden and its product has no colour.
  if (styles->surface == productColour ||
      (styles->hidden && !productColour && styles->surface == kHiddenGrey))
    return std::nullopt;
  return _Materials.Of(model, styles->surface);
}

// The result of Of is dropped: the call is made only so that the colour is met at this point.
void StructureRead::NoteChains(std::uint32_t use, Model &model) {
  const auto chains = _Chains.find(use);
  if (chains != _Chains.end())
    for (const ContextStyles::Chain *chain : chains->second)
      _Materials.Of(model, chain->rgb);
}

bool StructureRead::Places(std::uint32_t product, std::uint32_t part) {
  std::vector<std::uint32_t> open{product};
  // Marking products as seen when they are pushed visits each one once, so shared components cost
  // nothing extra and a cycle ends.
  std::unordered_set<std::uint32_t> seen{product};
  while (!open.empty()) {
    const std::uint32_t at = open.back();
    open.pop_back();
    if (at == part)
      return true;
    for (const std::uint32_t use : _Products[at].usages)
      if (seen.insert(_Usages[use].product).second)
        open.push_back(_Usages[use].product);
  }
  return false;
}

void StructureRead::AddCoverings(Model &model) {
  if (_Chains.empty())
    return;
  // Starts from the empty path, the root. For instances 0, 1 and 2 the coverings are added in the
  // order 2, 1, 0, but the walk then goes down into 0 first, since it was pushed last.
  std::vector<InstancePath> open{{}};
  while (!open.empty()) {
    InstancePath path = std::move(open.back());
    open.pop_back();
    const std::size_t reference = model.ReferenceAt(path);
    for (std::size_t instance = model.references[reference].instances.size();
         instance-- > 0;) {
      InstancePath son = path;
      son.push_back(instance);
      const auto chains = _Chains.find(_UsesOf[reference][instance]);
      if (chains != _Chains.end())
        AddCovering(model, son, *chains->second.front());
      open.push_back(std::move(son));
    }
  }
}

// The path comes in ending at the chain's first use, so the search starts at the second, each use
// being looked up in the reference the previous one leads to. With uses {10, 20}, path [2] and a
// reference there whose uses are {18, 20}, the covering lands on [2, 1].
void StructureRead::AddCovering(Model &model, InstancePath path,
                                const ContextStyles::Chain &chain) {
  std::size_t reference = model.ReferenceAt(path);
  for (std::size_t at = 1; at < chain.uses.size(); ++at) {
    const std::vector<std::uint32_t> &uses = _UsesOf[reference];
    const auto found = std::find(uses.begin(), uses.end(), chain.uses[at]);
    // A chain that cannot be followed to its end adds no covering and is not a failure.
    if (found == uses.end())
      return;
    path.push_back(static_cast<std::size_t>(found - uses.begin()));
    reference = model.references[reference].instances[path.back()].reference;
  }
  model.coverings.push_back(Covering{std::move(path), *_Materials.Of(model, chain.rgb)});
}

// The only place that adds references; adding one elsewhere would put the parallel lists out of
// step. The returned index stays valid as the vectors grow, unlike a C++ reference to an element.
std::size_t StructureRead::NewReference(Model &model, const ReferenceNaming &naming,
                                        std::optional<std::uint32_t> colour) {
  model.references.push_back(Reference{{}, _Materials.Of(model, colour), {}});
  _Namings.push_back(naming);
  _Origins.emplace_back();
  _UsesOf.emplace_back();
  return model.references.size() - 1;
}

void StructureRead::AddColouredSubShapes(std::uint32_t definition, std::size_t reference,
                                         Model &model) {
  const Product &part = _Products[definition];
  UniqueNames brothers;
  std::unordered_set<std::uint32_t> colouredFaces;
  for (const std::size_t at : _StylesOf[definition]) {
    const Styled &styled = _Styled[at];
    if (styled.whole || !styled.rgb)
      continue;
    const std::string word = KindWord(_Entities.Kind(styled.entity));
    // Both maps must already hold the styled entity, since at throws on a missing key.
    const std::size_t number = word == "solid" ? part.solidNumber.at(styled.entity)
                                               : part.faceNumber.at(styled.entity);
    AddSubObject(model, reference, {definition, styled.entity},
                 word + " " + std::to_string(number), word, styled.rgb, brothers);
    // A coloured solid accounts for all its faces. Numbers start at 1 and facesOfSolid at 0, hence
    // the minus one.
    if (word == "solid")
      for (const std::uint32_t face : part.facesOfSolid[number - 1])
        colouredFaces.insert(face);
    else
      colouredFaces.insert(styled.entity);
  }
  // The set counts a face once even if its solid is coloured too. In a part of six faces with two
  // coloured, the other four become one uncoloured object; with none coloured, or all six, nothing
  // is added.
  if (brothers.Size() != 0 && colouredFaces.size() != part.faceNumber.size())
    AddSubObject(model, reference, {}, "other faces", "rest", std::nullopt, brothers);
}

void StructureRead::AddSubObject(Model &model, std::size_t part,
                                 const ReferenceOrigin &origin, const std::string &name,
                                 const std::string &kind,
                                 std::optional<std::uint32_t> rgb,
                                 UniqueNames &brothers) {
  const std::size_t object = NewReference(model, {part, name, ' '}, rgb);
  _Origins[object] = origin;
  model.references[object].kind = kind;
  model.references[part].instances.push_back(Instance{brothers.Take(name), object});
  _UsesOf[part].push_back(0);
}

bool StructureRead::CheckSize(const Model &model, std::string &whyNot) {
  std::vector<std::size_t> count(model.references.size(), 0);
  std::vector<std::size_t> depth(model.references.size(), 0);
  if (!Measure(model, model.root, 0, count, depth))
    return Fail(whyNot, "a product that contains itself, or a model past the limits");
  return count[model.root] <= kMaxOccurrences || Fail(whyNot, "a model past the limits");
}

// Fills count with the occurrences at and below a reference, itself included, and depth with the
// levels below it. An assembly of two instances of a plain part has count 3 and depth 1.
bool StructureRead::Measure(const Model &model, std::size_t reference, std::size_t level,
                            std::vector<std::size_t> &count,
                            std::vector<std::size_t> &depth) {
  if (count[reference] == kOpen || level > kMaxDepth)
    return false;
  // Already measured, but perhaps met at a higher level before: with depth 3 it reaches level 4
  // from level 1 and level 8 from level 5, so the limit is tested again.
  if (count[reference] != 0)
    return level + depth[reference] <= kMaxDepth;
  count[reference] = kOpen;
  std::size_t total = 1, deepest = 0;
  for (const Instance &instance : model.references[reference].instances) {
    if (!Measure(model, instance.reference, level + 1, count, depth))
      return false;
    // Capped just past the limit, so that nested repeated assemblies cannot overflow the sum while
    // still counting as too many.
    total = std::min(total + count[instance.reference], kMaxOccurrences + 1);
    deepest = std::max(deepest, depth[instance.reference] + 1);
  }
  count[reference] = total;
  depth[reference] = deepest;
  return true;
}

} // namespace matvisu
