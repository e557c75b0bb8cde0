/*
 * Gathers the colours of a STEP file's occurrences from two sides, the show command's JSON and
 * Open CASCADE's explorer, as maps from path to text of one form: a hex colour or "-", with "
 * hidden" added when it applies. The shared form lets a test compare the maps directly, with Among
 * cutting one down to the keys of another. The remaining functions write a STEP file as text and
 * alter it by regular expression.
 */
#include "StepChecks.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <Quantity_Color.hxx>
#include <TDF_Label.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <nlohmann/json.hpp>

#include "MatvisuRun.h"
#include "step/StepReader.h"
#include "step/XcafModel.h"

namespace matvisutest {
namespace {

using Json = nlohmann::json;

std::string Hex(const Quantity_Color &colour) {
  std::string hex = Quantity_Color::ColorToHex(colour).ToCString();
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return hex;
}

} // namespace

std::map<std::string, std::string> ShownColours(const std::string &model) {
  const Outcome show = RunMatvisu({"show", "--format", "json", model});
  // A function that returns a value can use EXPECT but not ASSERT, so a failed run is noted and
  // the parse still happens, throwing if the output is not JSON.
  EXPECT_EQ(show.status, 0) << show.err;
  const Json shown = Json::parse(show.out);
  std::map<std::string, std::string> colours;
  for (const Json &occurrence : shown["occurrences"])
    colours[occurrence["path"]] =
        (occurrence["shown"].is_null()
             ? "-"
             : occurrence["shown"]["colour"].get<std::string>()) +
        (occurrence.value("hidden", false) ? " hidden" : "");
  return colours;
}

std::map<std::string, std::string> ExploredColours(const std::string &fileName) {
  Handle(TDocStd_Document) document;
  std::string error;
  EXPECT_TRUE(matvisu::ReadStepDocument(fileName, document, error)) << error;
  matvisu::XcafModel walk;
  EXPECT_TRUE(walk.Build(document, "unused", error)) << error;
  const Handle(XCAFDoc_ColorTool) tool =
      XCAFDoc_DocumentTool::ColorTool(document->Main());
  std::map<std::string, std::string> colours;
  for (XCAFPrs_DocumentExplorer leaf(document,
                                     XCAFPrs_DocumentExplorerFlags_OnlyLeafNodes);
       leaf.More(); leaf.Next()) {
    const XCAFPrs_DocumentNode &node = leaf.Current();
    std::vector<TDF_Label> labels;
    bool visible = true;
    // The depth is inclusive, so the labels run from the root to the leaf itself, the chain
    // FindPath is then given. One invisible label on the way hides the leaf.
    for (int depth = 0; depth <= leaf.CurrentDepth(); ++depth) {
      labels.push_back(leaf.Current(depth).Label);
      visible = visible && tool->IsVisible(labels.back());
    }
    matvisu::InstancePath path;
    EXPECT_TRUE(walk.FindPath(labels, path)) << node.Id;
    // An instance colour is looked up by the shape with its location, so the part's own shape must
    // first be moved to where this occurrence stands.
    const TopoDS_Shape placed =
        XCAFDoc_ShapeTool::GetShape(node.RefLabel).Located(node.Location);
    Quantity_Color inContext;
    const std::string colour =
        tool->GetInstanceColor(placed, XCAFDoc_ColorSurf, inContext) ? Hex(inContext)
        : node.Style.IsSetColorSurf() ? Hex(node.Style.GetColorSurf())
                                      : "-";
    colours[walk.GetModel().PathText(path)] = colour + (visible ? "" : " hidden");
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return colours;
}

std::map<std::string, std::string> Among(const std::map<std::string, std::string> &all,
                                         const std::map<std::string, std::string> &some) {
  std::map<std::string, std::string> kept;
  for (const auto &[path, colour] : all)
    if (some.count(path))
      kept[path] = colour;
  return kept;
}

std::string RigText() {
  StepText text;
  StepText::Product plate = text.Part("plate");
  text.Colour(plate.item, kPlateColour);
  // Indices start at 0 here, so this is face 2, while XcafBuilder::Face counts from 1.
  text.Colour(plate.faces[1], kFaceColour);
  StepText::Product pin = text.Part("pin");
  // The number returned is kept because the colour in context below is given the pin's style.
  const int pinStyle = text.Colour(pin.item, kPinColour);
  StepText::Product frame = text.Assembly("frame");
  const StepText::Component pinInFrame = text.Add(frame, pin, "pin");
  StepText::Product rig = text.Assembly("rig");
  text.Add(rig, plate, "plate");
  text.ColourOfComponent(plate, text.Add(rig, plate, "spare plate"), kSpareColour);
  const StepText::Component frameInRig = text.Add(rig, frame, "frame");
  text.ColourInContext(rig, frameInRig, pinInFrame, pin, pinStyle, kPinInContext);
  return text.Text();
}

std::string Edited(const std::string &text, const std::string &pattern,
                   const std::string &replacement,
                   std::regex_constants::match_flag_type matches) {
  const std::regex expression(pattern);
  // regex_replace returns the text unchanged when nothing matches, so without this check a test
  // would go on with an unedited file.
  EXPECT_TRUE(std::regex_search(text, expression)) << pattern;
  return std::regex_replace(text, expression, replacement, matches);
}

} // namespace matvisutest
