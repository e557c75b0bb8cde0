/*
 * Builds the same summary from two sources, a 3MF file read through lib3mf and the JSON of `show`,
 * so that a caller can compare them field by field. Reader follows the build items down through
 * their components to the meshes, adding a leaf for each mesh it reaches and gathering distinct
 * mesh ids on the way. ExpectedThreeMf makes one pass over the occurrences: a part opens a leaf
 * and the entries after it settle that leaf's colours. Both keep the order in which they meet
 * things, since leaves carry no name to match them by.
 */
#include "ThreeMfContent.h"

#include <cstdio>
#include <utility>

#include <Model/COM/NMR_DLLInterfaces.h>
#include <nlohmann/json.hpp>

namespace matvisutest {
namespace {

using namespace NMR;

// Eight bytes hold "#", six digits and the terminator: 158, 158, 158 gives "#9e9e9e".
std::string Hex(BYTE red, BYTE green, BYTE blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  return text;
}

class Reader {
public:
  explicit Reader(ThreeMfContent &content) : _Content(content) {}
  ~Reader() {
    if (_Model)
      lib3mf_release(_Model);
  }
  // The destructor releases _Model, so a copy would release it a second time.
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  void Read(const std::string &fileName) {
    PLib3MFModelReader *reader = nullptr;
    if (lib3mf_createmodel(&_Model) != LIB3MF_OK ||
        lib3mf_model_queryreader(_Model, "3mf", &reader) != LIB3MF_OK)
      return _Content.problems.push_back("lib3mf cannot make a reader");
    const bool read =
        lib3mf_reader_readfromfileutf8(reader, fileName.c_str()) == LIB3MF_OK;
    // Released before the result is tested, so that a failed read gives it back too.
    lib3mf_release(reader);
    if (!read)
      return _Content.problems.push_back("lib3mf cannot read " + fileName);
    PLib3MFModelBuildItemIterator *items = nullptr;
    lib3mf_model_getbuilditems(_Model, &items);
    for (BOOL more = false;
         lib3mf_builditemiterator_movenext(items, &more) == LIB3MF_OK && more;) {
      PLib3MFModelBuildItem *item = nullptr;
      lib3mf_builditemiterator_getcurrent(items, &item);
      PLib3MFModelObjectResource *object = nullptr;
      lib3mf_builditem_getobjectresource(item, &object);
      Walk(object);
      lib3mf_release(object);
      lib3mf_release(item);
    }
    lib3mf_release(items);
    // A mesh placed three times adds three leaves but counts once here.
    _Content.meshes = _Meshes.size();
  }

private:
  // Recurses through components until it meets meshes; whatever is not a mesh is taken to be a
  // components object.
  void Walk(PLib3MFModelObjectResource *object) {
    BOOL mesh = false;
    lib3mf_object_ismeshobject(object, &mesh);
    if (mesh)
      return Leaf(object);
    DWORD count = 0;
    lib3mf_componentsobject_getcomponentcount(object, &count);
    for (DWORD index = 0; index < count; ++index) {
      PLib3MFModelComponent *component = nullptr;
      lib3mf_componentsobject_getcomponent(object, index, &component);
      PLib3MFModelObjectResource *son = nullptr;
      lib3mf_component_getobjectresource(component, &son);
      Walk(son);
      lib3mf_release(son);
      lib3mf_release(component);
    }
  }

  void Leaf(PLib3MFModelObjectResource *object) {
    DWORD id = 0, triangles = 0;
    lib3mf_resource_getresourceid(object, &id);
    _Meshes.insert(id);
    lib3mf_meshobject_gettrianglecount(object, &triangles);
    PLib3MFPropertyHandler *properties = nullptr;
    lib3mf_meshobject_createpropertyhandler(object, &properties);
    Colours colours;
    for (DWORD index = 0; index < triangles; ++index) {
      DWORD group = 0, material = 0;
      if (lib3mf_propertyhandler_getbasematerial(properties, index, &group, &material) !=
          LIB3MF_OK) {
        _Content.problems.push_back("mesh " + std::to_string(id) + ": triangle " +
                                    std::to_string(index) + " has no base material");
        // Stops at the first such triangle, giving one line per mesh; the leaf is still added
        // below with the colours found so far, which keeps later leaves at their index.
        break;
      }
      PLib3MFModelBaseMaterial *base = nullptr;
      lib3mf_model_getbasematerialbyid(_Model, group, &base);
      BYTE red = 0, green = 0, blue = 0, alpha = 0;
      lib3mf_basematerial_getdisplaycolor(base, material, &red, &green, &blue, &alpha);
      if (alpha != 255)
        _Content.problems.push_back("mesh " + std::to_string(id) + ": alpha " +
                                    std::to_string(alpha));
      colours.insert(Hex(red, green, blue));
      lib3mf_release(base);
    }
    lib3mf_release(properties);
    _Content.leaves.push_back(colours);
  }

  ThreeMfContent &_Content;
  PLib3MFModel *_Model = nullptr;
  std::set<DWORD> _Meshes; // resource ids
};

} // namespace

ThreeMfContent ReadThreeMf(const std::string &fileName) {
  ThreeMfContent content;
  // The temporary Reader ends with this statement, releasing the model, while the results stay in
  // `content`.
  Reader(content).Read(fileName);
  return content;
}

ThreeMfContent ExpectedThreeMf(const std::string &showJson) {
  using Json = nlohmann::json;
  ThreeMfContent expected;
  // A part's reference with its own colour and then its sub-objects' in order, repeats included;
  // occurrences equal in all of this count as one mesh.
  std::set<std::pair<std::string, std::vector<std::string>>> looks;
  std::vector<std::string> look;
  std::string reference;
  const Json json = Json::parse(showJson);
  auto colour = [](const Json &occurrence) {
    return occurrence["shown"].is_null()
               ? std::string("#9e9e9e")
               : occurrence["shown"]["colour"].get<std::string>();
  };
  // Files the part being gathered, if there is one; an empty reference means none is open.
  auto close = [&] {
    if (!reference.empty())
      looks.insert({reference, look});
    reference.clear();
  };
  for (const Json &occurrence : json["occurrences"]) {
    const std::string kind = occurrence["kind"];
    if (occurrence.contains("hidden") || kind == "assembly")
      continue;
    if (kind == "part") {
      close();
      reference = occurrence["reference"];
      look = {colour(occurrence)};
      expected.leaves.push_back({colour(occurrence)});
      continue;
    }
    // Size 1 means only the part's own colour is in yet. A #ff0000 part with faces #00ff00 and
    // #0000ff ends with just the two face colours in its leaf, while `look` keeps all three. A
    // part must have come before, as back() needs a leaf.
    if (look.size() == 1)
      expected.leaves.back().clear(); // its faces are its sub-objects'
    look.push_back(colour(occurrence));
    expected.leaves.back().insert(colour(occurrence));
  }
  // No further part follows the last one to file it.
  close();
  expected.meshes = looks.size();
  return expected;
}

} // namespace matvisutest
