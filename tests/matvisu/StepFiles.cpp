/*
 * Builds small XCAF documents for the tests and writes them as STEP files through Open CASCADE. An
 * XcafBuilder works on one document and hands out labels: parts and assemblies come first, then
 * the components placed in them, then colours and visibility set on the labels returned. Write
 * comes after these, and the document stays open until the builder is destroyed. BuildHandCart
 * goes through the building steps for a complete model.
 */
#include "StepFiles.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GraphNode.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

// Open CASCADE keeps some of its writer's memory until the process ends;
// what leaks in its own libraries is its business, not this test's.
extern "C" __attribute__((visibility("default"))) const char *
__lsan_default_suppressions() {
  // LeakSanitizer matches this as a substring of the names in a leak's stack, modules included, so
  // one line covers libTKernel and its sisters, and also leaks of other code whose stack passes
  // through them.
  return "leak:libTK\n";
}

namespace matvisutest {
namespace {

Handle(XCAFDoc_ShapeTool) Shapes(const Handle(TDocStd_Document) & document) {
  return XCAFDoc_DocumentTool::ShapeTool(document->Main());
}

Handle(XCAFDoc_ColorTool) Colours(const Handle(TDocStd_Document) & document) {
  return XCAFDoc_DocumentTool::ColorTool(document->Main());
}

void Name(const TDF_Label &label, const std::string &name) {
  // The flag has the bytes read as UTF-8; without it the umlaut in "Rad Größe 2" would become
  // wrong characters.
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), Standard_True));
}

} // namespace

XcafBuilder::XcafBuilder() {
  // The writer's statistics would drown the test's own output.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", _Document);
}

XcafBuilder::~XcafBuilder() { XCAFApp_Application::GetApplication()->Close(_Document); }

TDF_Label XcafBuilder::Part(const std::string &name) {
  return Part(name, BRepPrimAPI_MakeBox(1, 2, 3).Shape());
}

TDF_Label XcafBuilder::Part(const std::string &name, const TopoDS_Shape &shape) {
  // The tool names a shape after its type unless told not to.
  const Standard_Boolean autoNaming = XCAFDoc_ShapeTool::AutoNaming();
  // The setting is shared by the whole process, so the old value is put back right after the shape
  // is added.
  XCAFDoc_ShapeTool::SetAutoNaming(Standard_False);
  const TDF_Label part = Shapes(_Document)->AddShape(shape, false);
  XCAFDoc_ShapeTool::SetAutoNaming(autoNaming);
  if (!name.empty())
    Name(part, name);
  return part;
}

TDF_Label XcafBuilder::Assembly(const std::string &name) {
  const TDF_Label assembly = Shapes(_Document)->NewShape();
  Name(assembly, name);
  return assembly;
}

TDF_Label XcafBuilder::Add(const TDF_Label &assembly, const TDF_Label &shape,
                           const std::string &name) {
  gp_Trsf placement;
  // The counter is shared by all assemblies and goes up before use, so each call places its
  // component 5 further along X, and two uses of one shape in an assembly differ in location.
  placement.SetTranslation(gp_Vec(5.0 * ++_Placed, 0, 0));
  return AddAt(assembly, shape, name, placement);
}

TDF_Label XcafBuilder::AddAt(const TDF_Label &assembly, const TDF_Label &shape,
                             const std::string &name, const gp_Trsf &placement) {
  const TDF_Label component =
      Shapes(_Document)->AddComponent(assembly, shape, TopLoc_Location(placement));
  if (!name.empty())
    Name(component, name);
  return component;
}

TDF_Label XcafBuilder::Face(const TDF_Label &part, int index) {
  return SubShape(part, TopAbs_FACE, index);
}

TDF_Label XcafBuilder::SubShape(const TDF_Label &part, TopAbs_ShapeEnum type, int index) {
  TopTools_IndexedMapOfShape ofType;
  // The map keeps each sub-shape once and counts from 1: a box's six faces use 24 edges between
  // them, but the indices run from 1 to 12. The index must lie within the map.
  TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(part), type, ofType);
  return Shapes(_Document)->AddSubShape(part, ofType(index));
}

void XcafBuilder::Colour(const TDF_Label &label, std::uint32_t rgb) {
  // Each byte is scaled to the range 0 to 1: 0x8b5a2b gives 139, 90 and 43 over 255. The last
  // argument marks them as sRGB; taken as linear RGB, they would stand for another colour.
  const Quantity_Color colour((rgb >> 16) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                              (rgb & 0xff) / 255.0, Quantity_TOC_sRGB);
  Colours(_Document)->SetColor(label, colour, XCAFDoc_ColorSurf);
}

void XcafBuilder::ColourInContext(const std::vector<TDF_Label> &components,
                                  std::uint32_t rgb) {
  Shapes(_Document)->UpdateAssemblies(); // the chain's shapes must be placed
  TDF_LabelSequence chain;
  for (const TDF_Label &component : components)
    chain.Append(component);
  Handle(XCAFDoc_GraphNode) usage;
  // The colour goes on the label of the usage that stands for the whole chain, outermost component
  // first, so the components keep their own colours. If the tool does not accept the chain,
  // nothing is coloured.
  if (Shapes(_Document)->SetSHUO(chain, usage))
    Colour(usage->Label(), rgb);
}

void XcafBuilder::Hide(const TDF_Label &component) {
  Colours(_Document)->SetVisibility(component, false);
}

bool XcafBuilder::Write(const std::string &fileName) {
  Shapes(_Document)->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  return writer.Transfer(_Document, STEPControl_AsIs) &&
         writer.Write(fileName.c_str()) == IFSelect_RetDone;
}

void BuildHandCart(XcafBuilder &builder) {
  const TDF_Label hub = builder.Part("hub");
  builder.Colour(hub, 0x808080);
  const TDF_Label tyre = builder.Part("tyre");
  builder.Colour(builder.Face(tyre, 3), 0x202020);
  const TDF_Label wheel = builder.Assembly("Rad Größe 2");
  const TDF_Label hubInWheel = builder.Add(wheel, hub, "hub");
  builder.Add(wheel, tyre, "tyre");
  builder.Add(wheel, builder.Part("axle"), ""); // named after its part

  const TDF_Label cart = builder.Assembly("hand cart");
  const TDF_Label deck = builder.Part("deck");
  builder.Colour(deck, 0x8b5a2b);
  builder.Add(cart, deck, "deck");
  const TDF_Label leftWheel = builder.Add(cart, wheel, "left wheel");
  builder.Colour(builder.Add(cart, wheel, "right wheel"), 0xff0000);
  const TDF_Label bolt = builder.Part("bolt");
  builder.Colour(bolt, 0xc0c0c0);
  builder.Add(cart, bolt, "bolt");
  builder.Colour(builder.Add(cart, bolt, "bolt"), 0xffd700);
  // Open CASCADE's writer needs a colour to write an invisible component.
  const TDF_Label lamp = builder.Part("lamp");
  builder.Colour(lamp, 0xffff00);
  builder.Hide(builder.Add(cart, lamp, "lamp"));
  // Only the hub in the left wheel turns green: both wheels share one assembly, but the chain
  // starts at the left one's component.
  builder.ColourInContext({leftWheel, hubInWheel}, 0x00ff00);
}

} // namespace matvisutest
