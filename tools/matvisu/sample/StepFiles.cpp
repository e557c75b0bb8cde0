/*
 * Two ways of making STEP files for tests, and the sample assemblies built with the first.
 * XcafBuilder fills an XCAF document with parts, components and colours and leaves the writing to
 * Open CASCADE; the Build functions only call its methods, children before parents. StepText keeps
 * a list of entity texts instead, where an entity's number is its place in the list, so what is
 * referred to is normally written first. A product's representation is the exception: its text is
 * rewritten under the same number as components join it. Text() then numbers the list and adds the
 * styles gathered on the way.
 */
#include "sample/StepFiles.h"

#include <algorithm>
#include <cstdio>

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
#include <gp.hxx>
#include <gp_Ax1.hxx>
#include <gp_Trsf.hxx>

#include <cmath>

// Open CASCADE keeps some of its writer's memory until the process ends;
// what leaks in its own libraries is its business, not this test's.
extern "C" __attribute__((visibility("default"))) const char *
__lsan_default_suppressions() {
  // LeakSanitizer calls this hook by name, hence the C linkage and the default visibility. The
  // pattern drops leaks whose stack passes through a module, source file or function with libTK in
  // its name.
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
  // Standard_True has the bytes decoded as UTF-8; without it each byte would become a character of
  // its own, and the ö of \"Größe\" would turn into two.
  TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str(), Standard_True));
}

std::string Ref(int entity) { return "#" + std::to_string(entity); }

std::string Refs(const std::vector<int> &entities) {
  std::string list;
  // {3, 7} gives \"(#3,#7)\" and an empty list \"()\".
  for (int entity : entities)
    list += (list.empty() ? "" : ",") + Ref(entity);
  return "(" + list + ")";
}

// Whole coordinates only: the text writes them with a point.
std::string Point(int x, int y, int z) {
  // A STEP real must have a decimal point, so 10 is written as \"10.\".
  return "CARTESIAN_POINT('',(" + std::to_string(x) + ".," + std::to_string(y) + ".," +
         std::to_string(z) + ".))";
}

} // namespace

XcafBuilder::XcafBuilder() {
  // The writer's statistics would drown the test's own output.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  // The application is one for the whole process and keeps track of its open documents, so the
  // destructor has to close this one.
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", _Document);
}

XcafBuilder::~XcafBuilder() { XCAFApp_Application::GetApplication()->Close(_Document); }

TDF_Label XcafBuilder::Part(const std::string &name) {
  // Three unequal edges let a turned box be told from an unturned one by its extents.
  return Part(name, BRepPrimAPI_MakeBox(1, 2, 3).Shape());
}

TDF_Label XcafBuilder::Part(const std::string &name, const TopoDS_Shape &shape) {
  // The tool names a shape after its type unless told not to.
  const Standard_Boolean autoNaming = XCAFDoc_ShapeTool::AutoNaming();
  // Automatic naming is a static setting shared by all shape tools, so the previous value is put
  // back right after the shape is added.
  XCAFDoc_ShapeTool::SetAutoNaming(Standard_False);
  // The false keeps a compound as one part; true would have the tool split it into an assembly of
  // components.
  const TDF_Label part = Shapes(_Document)->AddShape(shape, false);
  XCAFDoc_ShapeTool::SetAutoNaming(autoNaming);
  if (!name.empty())
    Name(part, name);
  return part;
}

TDF_Label XcafBuilder::Assembly(const std::string &name) {
  // The new label holds an empty shape and becomes an assembly with its first component.
  const TDF_Label assembly = Shapes(_Document)->NewShape();
  Name(assembly, name);
  return assembly;
}

TDF_Label XcafBuilder::Add(const TDF_Label &assembly, const TDF_Label &shape,
                           const std::string &name) {
  gp_Trsf placement;
  // The count runs over the whole builder, not per assembly: the first component lands at x = 5,
  // the next at 10, even under another parent. A step of 5 clears the default box, which is 1 wide
  // in x.
  placement.SetTranslation(gp_Vec(5.0 * ++_Placed, 0, 0));
  return AddAt(assembly, shape, name, placement);
}

TDF_Label XcafBuilder::AddAt(const TDF_Label &assembly, const TDF_Label &shape,
                             const std::string &name, const gp_Trsf &placement) {
  // The component is a label of its own that refers to `shape`, so a name or colour set on it
  // leaves the part and its other instances as they are.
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
  // The map holds each sub-shape once and counts from 1, so an edge shared by two faces of a box
  // has one number and the box has 12 edges. `index` must lie between 1 and the map's size.
  TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(part), type, ofType);
  return Shapes(_Document)->AddSubShape(part, ofType(index));
}

void XcafBuilder::Colour(const TDF_Label &label, std::uint32_t rgb) {
  // 0x8b5a2b splits into 139, 90 and 43, or about 0.545, 0.353 and 0.169. The red byte is not
  // masked, so the bits above 0xRRGGBB must be zero. The sRGB type matters because Quantity_Color
  // keeps linear values and converts from the type it is told.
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
  // The colour goes on the label of the usage that stands for the whole chain, not on a component.
  // If the tool makes no usage of the chain, nothing is coloured and the caller is not told.
  if (Shapes(_Document)->SetSHUO(chain, usage))
    Colour(usage->Label(), rgb);
}

void XcafBuilder::Hide(const TDF_Label &component) {
  Colours(_Document)->SetVisibility(component, false);
}

bool XcafBuilder::Write(const std::string &fileName) {
  // Components added since the last update are not yet in their assemblies' compound shapes, so
  // these are rebuilt before the transfer.
  Shapes(_Document)->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  // The file is written only if the transfer succeeded, and both must succeed for true.
  return writer.Transfer(_Document, STEPControl_AsIs) &&
         writer.Write(fileName.c_str()) == IFSelect_RetDone;
}

void BuildHandCart(XcafBuilder &builder) {
  const TDF_Label hub = builder.Part("hub");
  builder.Colour(hub, 0x808080);
  const TDF_Label tyre = builder.Part("tyre");
  builder.Colour(builder.Face(tyre, 3), 0x202020);
  const TDF_Label wheel = builder.Assembly("Rad Größe 2");
  // This component belongs to the wheel's definition, so it exists once although the cart
  // instances the wheel twice; the label is kept for the colour in context at the end.
  const TDF_Label hubInWheel = builder.Add(wheel, hub, "hub");
  builder.Add(wheel, tyre, "tyre");
  builder.Add(wheel, builder.Part("axle"), ""); // named after its part

  const TDF_Label cart = builder.Assembly("hand cart");
  const TDF_Label deck = builder.Part("deck");
  builder.Colour(deck, 0x8b5a2b);
  builder.Add(cart, deck, "deck");
  const TDF_Label leftWheel = builder.Add(cart, wheel, "left wheel");
  // Red goes on the component, so the left wheel, an instance of the same assembly, does not get
  // it.
  builder.Colour(builder.Add(cart, wheel, "right wheel"), 0xff0000);
  const TDF_Label bolt = builder.Part("bolt");
  builder.Colour(bolt, 0xc0c0c0);
  builder.Add(cart, bolt, "bolt");
  builder.Colour(builder.Add(cart, bolt, "bolt"), 0xffd700);
  // Open CASCADE's writer needs a colour to write an invisible component.
  const TDF_Label lamp = builder.Part("lamp");
  builder.Colour(lamp, 0xffff00);
  builder.Hide(builder.Add(cart, lamp, "lamp"));
  // The order is from the cart downwards: the left wheel first, then the hub inside it. The hub's
  // own grey still holds under the right wheel.
  builder.ColourInContext({leftWheel, hubInWheel}, 0x00ff00);
}

void BuildCoveredAssembly(XcafBuilder &builder) {
  const TDF_Label pin = builder.Part("pin");
  builder.Colour(pin, 0x0000ff);
  const TDF_Label group = builder.Assembly("group");
  builder.Add(group, pin, "pin");
  builder.Add(group, builder.Part("plain"), "plain");
  const TDF_Label middle = builder.Assembly("middle");
  const TDF_Label groupInMiddle = builder.Add(middle, group, "group");
  const TDF_Label top = builder.Assembly("top");
  const TDF_Label firstMiddle = builder.Add(top, middle, "middle");
  builder.Add(top, middle, "middle");
  // The coloured occurrence is an assembly, not a part: below it lie a pin with a blue of its own
  // and a part without colour, which lets a test tell apart how the two take the red.
  builder.ColourInContext({firstMiddle, groupInMiddle}, 0xff0000);
}

void BuildFrame(XcafBuilder &builder) {
  const TDF_Label frame = builder.Assembly("frame");
  const TDF_Label rod = builder.Part("rod");
  builder.Add(frame, rod, "rod");
  builder.Add(frame, rod, "rod");
  // The plate is never added to the frame, so the document has two free shapes at its root.
  builder.Part("plate");
}

void BuildTurnedPegs(XcafBuilder &builder) {
  const TDF_Label peg = builder.Part("peg");
  builder.Colour(peg, 0x336699);
  const TDF_Label table = builder.Assembly("table");
  // The product applies its right factor first: the shape turns about the axis, then moves. With a
  // quarter turn about z and a shift of (4, 0, 0), the point (1, 0, 0) goes to (0, 1, 0) and then
  // to (4, 1, 0); the other order would end at (0, 5, 0).
  auto turned = [](const gp_Ax1 &axis, double angle, const gp_Vec &shift) {
    gp_Trsf rotation, translation;
    rotation.SetRotation(axis, angle);
    translation.SetTranslation(shift);
    return translation * rotation;
  };
  const gp_Pnt origin(0, 0, 0);
  builder.AddAt(table, peg, "at the origin", gp_Trsf());
  builder.AddAt(table, peg, "about z",
                turned(gp_Ax1(origin, gp::DZ()), M_PI / 2, {4, 0, 0}));
  builder.AddAt(table, peg, "slanted",
                turned(gp_Ax1(origin, gp_Dir(1, 1, 0)), M_PI / 6, {0, 7, 1}));
  // The empty braces are a zero shift. The half turn about x takes the 1 by 2 by 3 box to y from
  // -2 to 0 and z from -3 to 0.
  builder.AddAt(table, peg, "upside down", turned(gp_Ax1(origin, gp::DX()), M_PI, {}));
  builder.AddAt(table, peg, "shifted",
                turned(gp_Ax1(origin, gp::DZ()), 0, {-3, -2.5, 8}));
  const TDF_Label room = builder.Assembly("room");
  builder.AddAt(room, table, "table", gp_Trsf());
  // Placements multiply down the tree: the origin of the shifted peg, (-3, -2.5, 8) in the table,
  // turns to (2.5, -3, 8) and ends at (22.5, -3, 8) in the room.
  builder.AddAt(room, table, "table",
                turned(gp_Ax1(origin, gp::DZ()), M_PI / 2, {20, 0, 0}));
}

// Writes what every product shares, the contexts, the units and the origin point, as entities 1 to
// 10, so the first entity a caller adds is number 11.
StepText::StepText() {
  const int application = Entity(
      "APPLICATION_CONTEXT('core data for automotive mechanical design processes')");
  Entity("APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',"
         "2000," +
         Ref(application) + ")");
  _ProductContext = Entity("PRODUCT_CONTEXT(''," + Ref(application) + ",'mechanical')");
  _DefinitionContext = Entity("PRODUCT_DEFINITION_CONTEXT('part definition'," +
                              Ref(application) + ",'design')");
  // Lengths are in millimetres, so a coordinate of 10. means 10 mm; the uncertainty below is in
  // the same unit.
  const int length = Entity("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
  const int angle = Entity("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )");
  const int solidAngle =
      Entity("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() )");
  const int uncertainty = Entity("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07)," +
                                 Ref(length) + ",'distance_accuracy_value','')");
  _Context =
      Entity("( GEOMETRIC_REPRESENTATION_CONTEXT(3) "
             "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT(" +
             Refs({uncertainty}) + ") GLOBAL_UNIT_ASSIGNED_CONTEXT(" +
             Refs({length, angle, solidAngle}) + ") REPRESENTATION_CONTEXT('','') )");
  _OriginPoint = Entity(Point(0, 0, 0));
}

int StepText::Entity(const std::string &entity) {
  _Entities.push_back(entity);
  // The size after the push is the new entity's number, which puts entity n at index n - 1.
  // Entities must never be removed or reordered, as the numbers are already in other texts.
  return static_cast<int>(_Entities.size());
}

// Writes the chain from the product to its shape for parts and assemblies alike; `item` is 0 for
// an assembly, which has no geometry of its own.
StepText::Product StepText::NewProduct(const std::string &name, int item) {
  const int product =
      Entity("PRODUCT('" + name + "','" + name + "',''," + Refs({_ProductContext}) + ")");
  const int formation =
      Entity("PRODUCT_DEFINITION_FORMATION('',''," + Ref(product) + ")");
  Product made;
  made.definition = Entity("PRODUCT_DEFINITION('design',''," + Ref(formation) + "," +
                           Ref(_DefinitionContext) + ")");
  const int shape =
      Entity("PRODUCT_DEFINITION_SHAPE('',''," + Ref(made.definition) + ")");
  made.origin = Placement(_OriginPoint);
  made.item = item;
  // An empty text reserves the number, because the item list must exist under that number before
  // WriteRepresentation can turn it into text.
  made.representation = Entity("");
  _Items[made.representation] = {made.origin};
  if (item)
    _Items[made.representation].push_back(item);
  WriteRepresentation(made.representation);
  // This links the definition's shape to the representation; by number only, so later rewriting of
  // the representation does not disturb it.
  Entity("SHAPE_DEFINITION_REPRESENTATION(" + Ref(shape) + "," +
         Ref(made.representation) + ")");
  return made;
}

StepText::Product StepText::Part(const std::string &name) {
  // A tetrahedron at the origin: three faces on the axis planes, one slanted.
  const int corners[4] = {_OriginPoint, Entity(Point(10, 0, 0)), Entity(Point(0, 10, 0)),
                          Entity(Point(0, 0, 10))};
  struct Face {
    int corners[3];
    const char *normal;
    const char *across;
  };
  // Each loop runs counterclockwise seen from outside, to agree with its normal. For {0, 2, 1} the
  // edges (0, 10, 0) and (10, 0, 0) have the cross product (0, 0, -100), along -z as given.
  // `across` is the plane's x direction and must not be parallel to the normal.
  const Face faces[] = {{{0, 2, 1}, "0.,0.,-1.", "1.,0.,0."},
                        {{0, 1, 3}, "0.,-1.,0.", "1.,0.,0."},
                        {{0, 3, 2}, "-1.,0.,0.", "0.,1.,0."},
                        {{1, 2, 3}, "1.,1.,1.", "1.,-1.,0."}};
  std::vector<int> faceEntities;
  for (const Face &face : faces) {
    const int loop = Entity("POLY_LOOP(''," +
                            Refs({corners[face.corners[0]], corners[face.corners[1]],
                                  corners[face.corners[2]]}) +
                            ")");
    const int bound = Entity("FACE_OUTER_BOUND(''," + Ref(loop) + ",.T.)");
    const int normal = Entity(std::string("DIRECTION('',(") + face.normal + "))");
    const int across = Entity(std::string("DIRECTION('',(") + face.across + "))");
    // The plane's origin is the loop's first corner, so the plane passes through the face; the
    // slanted one does not contain the origin.
    const int axes = Entity("AXIS2_PLACEMENT_3D(''," + Ref(corners[face.corners[0]]) +
                            "," + Ref(normal) + "," + Ref(across) + ")");
    const int plane = Entity("PLANE(''," + Ref(axes) + ")");
    faceEntities.push_back(
        Entity("ADVANCED_FACE(''," + Refs({bound}) + "," + Ref(plane) + ",.T.)"));
  }
  const int shell = Entity("CLOSED_SHELL(''," + Refs(faceEntities) + ")");
  Product part = PartOf(name, Entity("MANIFOLD_SOLID_BREP(''," + Ref(shell) + ")"));
  // The four numbers fill `faces` exactly, in the order of the table; a fifth face would need a
  // larger array.
  std::copy(faceEntities.begin(), faceEntities.end(), part.faces);
  return part;
}

StepText::Product StepText::PartOf(const std::string &name, int item) {
  return NewProduct(name, item);
}

StepText::Product StepText::Assembly(const std::string &name) {
  return NewProduct(name, 0);
}

StepText::Component StepText::Add(Product &assembly, const Product &shape,
                                  const std::string &name) {
  // AddAt does the counting, so this only looks one ahead: x is 20, then 40. The tetrahedron is 10
  // wide, which leaves a gap of 10.
  return AddAt(assembly, shape, name, 20 * (_Placed + 1), 0);
}

StepText::Component StepText::AddAt(Product &assembly, const Product &shape,
                                    const std::string &name, int x, int y) {
  Component component;
  ++_Placed;
  component.placement = Placement(Entity(Point(x, y, 0)));
  // The placement joins the assembly's items and the representation is written anew, since the
  // transformation below refers to a placement that must belong to it.
  _Items[assembly.representation].push_back(component.placement);
  WriteRepresentation(assembly.representation);
  // The running number serves as the occurrence's id, which keeps two components of the same name
  // apart.
  component.usage =
      Entity("NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(_Placed) + "','" + name +
             "',''," + Ref(assembly.definition) + "," + Ref(shape.definition) + ",$)");
  // Maps the shape's own origin onto the placement. The relationship below names the shape's
  // representation first and the assembly's second, in the same order as these two items; swapping
  // one pair alone would invert the placement.
  const int transformation =
      Entity("ITEM_DEFINED_TRANSFORMATION('',''," + Ref(shape.origin) + "," +
             Ref(component.placement) + ")");
  const int relationship =
      Entity("( REPRESENTATION_RELATIONSHIP('',''," + Ref(shape.representation) + "," +
             Ref(assembly.representation) +
             ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + Ref(transformation) +
             ") SHAPE_REPRESENTATION_RELATIONSHIP() )");
  const int placed =
      Entity("PRODUCT_DEFINITION_SHAPE('',''," + Ref(component.usage) + ")");
  Entity("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + Ref(relationship) + "," +
         Ref(placed) + ")");
  // Kept for ColourOfComponent, which gets only the usage and needs the shape definition written
  // for it.
  _ComponentShapes[component.usage] = placed;
  return component;
}

// Both directions are fixed, so components placed this way are moved but never turned.
int StepText::Placement(int point) {
  const int z = Entity("DIRECTION('',(0.,0.,1.))");
  const int x = Entity("DIRECTION('',(1.,0.,0.))");
  return Entity("AXIS2_PLACEMENT_3D(''," + Ref(point) + "," + Ref(z) + "," + Ref(x) +
                ")");
}

void StepText::WriteRepresentation(int representation) {
  // Replaces the text in place, so references to the number stay valid. After one component is
  // added to an assembly, the list holds its origin and that component's placement.
  _Entities[representation - 1] = "SHAPE_REPRESENTATION(''," +
                                  Refs(_Items[representation]) + "," + Ref(_Context) +
                                  ")";
}

// The chain from the colour up to the presentation style; `context` 0 for
// a style without context.
int StepText::Styles(const Rgb &colour, int context) {
  char rgb[96];
  std::snprintf(rgb, sizeof rgb, "COLOUR_RGB('',%.5f,%.5f,%.5f)", colour.red,
                colour.green, colour.blue);
  // The inner entities are written first, as each text needs the number of the one it wraps; every
  // call writes a new chain, even for a colour used before.
  const int fill = Entity("FILL_AREA_STYLE_COLOUR(''," + Ref(Entity(rgb)) + ")");
  const int area = Entity("FILL_AREA_STYLE(''," + Refs({fill}) + ")");
  const int side =
      Entity("SURFACE_SIDE_STYLE(''," +
             Refs({Entity("SURFACE_STYLE_FILL_AREA(" + Ref(area) + ")")}) + ")");
  const int usage = Entity("SURFACE_STYLE_USAGE(.BOTH.," + Ref(side) + ")");
  return Entity(context ? "PRESENTATION_STYLE_BY_CONTEXT(" + Refs({usage}) + "," +
                              Ref(context) + ")"
                        : "PRESENTATION_STYLE_ASSIGNMENT(" + Refs({usage}) + ")");
}

int StepText::Colour(int item, const Rgb &colour) {
  const int styled =
      Entity("STYLED_ITEM('color'," + Refs({Styles(colour, 0)}) + "," + Ref(item) + ")");
  // Text() lists these numbers in the presentation representation, so each styled item has to be
  // recorded here.
  _Styled.push_back(styled);
  return styled;
}

// The context of a style that holds for one component only: a
// representation of the component's placement.
int StepText::ContextOf(int shape, int placement) {
  const int context =
      Entity("SHAPE_REPRESENTATION(''," + Refs({placement}) + "," + Ref(_Context) + ")");
  // Ties the context to the occurrence's shape definition, which is how a reader finds the
  // component the style is for.
  Entity("SHAPE_DEFINITION_REPRESENTATION(" + Ref(shape) + "," + Ref(context) + ")");
  return context;
}

void StepText::ColourOfComponent(const Product &shape, const Component &component,
                                 const Rgb &colour) {
  // `component` must come from this object's Add or AddAt, as at() throws for an unknown usage.
  // `shape` must have an item, so an assembly, whose item is 0, does not fit.
  const int context =
      ContextOf(_ComponentShapes.at(component.usage), component.placement);
  _Styled.push_back(Entity("STYLED_ITEM('color'," + Refs({Styles(colour, context)}) +
                           "," + Ref(shape.item) + ")"));
}

void StepText::ColourInContext(const Product &top, const Component &upper,
                               const Component &next, const Product &part, int styled,
                               const Rgb &colour) {
  // Names an occurrence two levels deep: `upper` is a component of `top` and `next` one inside the
  // shape that `upper` instances. `next` alone would stand for every instance of that shape.
  const int occurrence = Entity("SPECIFIED_HIGHER_USAGE_OCCURRENCE('','',$," +
                                Ref(top.definition) + "," + Ref(part.definition) + ",$," +
                                Ref(upper.usage) + "," + Ref(next.usage) + ")");
  const int context =
      ContextOf(Entity("PRODUCT_DEFINITION_SHAPE('SHUO',$," + Ref(occurrence) + ")"),
                next.placement);
  _Styled.push_back(Entity("OVER_RIDING_STYLED_ITEM('overriding color'," +
                           Refs({Styles(colour, context)}) + "," + Ref(part.item) + "," +
                           Ref(styled) + ")"));
}

std::string StepText::Text() const {
  std::string text = "ISO-10303-21;\nHEADER;\n"
                     "FILE_DESCRIPTION((''),'2;1');\n"
                     "FILE_NAME('','',(''),(''),'','','');\n"
                     "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
                     "ENDSEC;\nDATA;\n";
  for (std::size_t index = 0; index < _Entities.size(); ++index)
    text += "#" + std::to_string(index + 1) + " = " + _Entities[index] + ";\n";
  // The closing entity takes the next free number without being stored, so Text() changes nothing
  // and can be called again after more entities are added.
  text += "#" + std::to_string(_Entities.size() + 1) +
          " = MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION(''," +
          Refs(_Styled) + "," + Ref(_Context) + ");\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

} // namespace matvisutest
