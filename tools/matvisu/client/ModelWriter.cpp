/*
 * Turns a model into JSON text in one pass: the root's name, then materials, references and
 * coverings. The model links these by index and the text by name, so indices are looked up in the
 * model's tables as they are written. One JsonWriter is handed down to the helpers, which each
 * write a single value for the key or array slot already opened.
 */
#include "client/ModelWriter.h"

#include "client/JsonWriter.h"
#include "client/Reports.h"

namespace matvisu {
namespace {

// The reference's name alone, unless the instance has more to say.
void WriteInstance(JsonWriter &json, const Model &model, const Instance &instance) {
  const std::string &reference = model.references[instance.reference].name;
  // A plain instance of "bolt" becomes "bolt"; a hidden one becomes {"reference": "bolt",
  // "hidden": true}.
  if (!instance.core && !instance.hidden) {
    json.String(reference);
    return;
  }
  json.BeginObject().Member("reference", reference);
  // Tests presence, not the index, so material 0 is written too.
  if (instance.core)
    json.Member("core", model.materials[*instance.core].name);
  if (instance.hidden)
    json.Key("hidden").Bool(true);
  json.EndObject();
}

void WriteReference(JsonWriter &json, const Model &model, const Reference &reference) {
  json.BeginObject();
  if (reference.core)
    json.Member("core", model.materials[*reference.core].name);
  if (reference.IsSubObject())
    json.Member("kind", reference.kind);
  if (!reference.aliases.empty()) {
    json.Key("aliases").BeginArray();
    for (const std::string &alias : reference.aliases)
      json.String(alias);
    json.EndArray();
  }
  if (!reference.IsLeaf()) {
    json.Key("instances").BeginObject();
    // Names serve as keys here, so brothers must differ in name: the loader refuses duplicate
    // keys.
    for (const Instance &instance : reference.instances)
      WriteInstance(json.Key(instance.name), model, instance);
    json.EndObject();
  }
  json.EndObject();
}

} // namespace

std::string ModelJson(const Model &model) {
  std::string text;
  // Names are checked UTF-8 already; a stray byte must not stop the output.
  JsonWriter json(text, 2, JsonErrorHandler::replace);
  // The root is named before any reference is written, so it can be resolved only after those are
  // read.
  json.BeginObject().Member("root", model.references[model.root].name);
  json.Key("materials").BeginObject();
  for (const Material &material : model.materials)
    json.Member(material.name, ColourText(material.rgb));
  json.EndObject().Key("references").BeginObject();
  for (const Reference &reference : model.references)
    WriteReference(json.Key(reference.name), model, reference);
  json.EndObject();
  if (!model.coverings.empty()) {
    json.Key("coverings").BeginArray();
    for (const Covering &covering : model.coverings)
      json.BeginObject()
          .Member("path", model.PathText(covering.path))
          .Member("material", model.materials[covering.material].name)
          .EndObject();
    json.EndArray();
  }
  json.EndObject();
  return text + "\n";
}

} // namespace matvisu
