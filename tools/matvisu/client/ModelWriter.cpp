#include "client/ModelWriter.h"

#include <nlohmann/json.hpp>

#include "client/Reports.h"

namespace matvisu {
namespace {

using Json = nlohmann::ordered_json;

// The reference's name alone, unless the instance has more to say.
Json InstanceJson(const Model &model, const Instance &instance) {
  const std::string &reference = model.references[instance.reference].name;
  if (!instance.core && !instance.hidden)
    return reference;
  Json json = {{"reference", reference}};
  if (instance.core)
    json["core"] = model.materials[*instance.core].name;
  if (instance.hidden)
    json["hidden"] = true;
  return json;
}

Json ReferenceJson(const Model &model, const Reference &reference) {
  Json json = Json::object();
  if (reference.core)
    json["core"] = model.materials[*reference.core].name;
  if (reference.IsSubObject())
    json["kind"] = reference.kind;
  if (reference.IsLeaf())
    return json;
  Json &instances = json["instances"] = Json::object();
  for (const Instance &instance : reference.instances)
    instances[instance.name] = InstanceJson(model, instance);
  return json;
}

} // namespace

std::string ModelJson(const Model &model) {
  Json json = {{"root", model.references[model.root].name}};
  Json &materials = json["materials"] = Json::object();
  for (const Material &material : model.materials)
    materials[material.name] = ColourText(material.rgb);
  Json &references = json["references"] = Json::object();
  for (const Reference &reference : model.references)
    references[reference.name] = ReferenceJson(model, reference);
  if (!model.coverings.empty()) {
    Json &coverings = json["coverings"] = Json::array();
    for (const Covering &covering : model.coverings)
      coverings.push_back({{"path", model.PathText(covering.path)},
                           {"material", model.materials[covering.material].name}});
  }
  // Names are checked UTF-8 already; a stray byte must not stop the output.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace matvisu
