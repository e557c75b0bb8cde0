/*
 * Two sample assemblies are put together here through an XcafBuilder, each from the bottom up:
 * parts first, then the assemblies that instance them, then the colours that hold for one
 * occurrence. Both instance a subassembly more than once, so a change to its definition shows in
 * each instance. The labels that adding returns are kept where a later colour needs them.
 */
#include "sample/PictureFiles.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

namespace matvisutest {
namespace {

gp_Trsf At(double x, double y, double z) {
  gp_Trsf placement;
  placement.SetTranslation(gp_Vec(x, y, z));
  return placement;
}

// A cylinder along Y, from y = 0 to y = length.
TopoDS_Shape CylinderAlongY(double radius, double length) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 1, 0)), radius,
                                  length)
      .Shape();
}

} // namespace

void BuildTrolley(XcafBuilder &builder) {
  // The axle set fits together along y: the axle, 100 long and moved by -10, covers -10 to 90, the
  // left wheel -20 to -10 and the right wheel 90 to 100.
  const TDF_Label axle = builder.Part("axle", CylinderAlongY(4, 100));
  builder.Colour(axle, 0x8c9399);
  const TDF_Label wheel = builder.Part("wheel", CylinderAlongY(20, 10));
  builder.Colour(wheel, 0x1e1e1e);
  const TDF_Label axleSet = builder.Assembly("axle set");
  builder.AddAt(axleSet, axle, "axle", At(0, -10, 0));
  const TDF_Label leftWheel = builder.AddAt(axleSet, wheel, "left wheel", At(0, -20, 0));
  builder.AddAt(axleSet, wheel, "right wheel", At(0, 90, 0));

  const TDF_Label deck = builder.Part("deck", BRepPrimAPI_MakeBox(160, 80, 8).Shape());
  builder.Colour(deck, 0x4f6d7a);
  builder.Colour(builder.Face(deck, 3), 0xe0b000);
  const TDF_Label handle = builder.Part(
      "handle",
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 3, 80).Shape());
  const TDF_Label crate = builder.Part("crate", BRepPrimAPI_MakeBox(50, 50, 40).Shape());

  const TDF_Label trolley = builder.Assembly("trolley");
  builder.AddAt(trolley, deck, "deck", At(0, 0, 24));
  // The axle's radius of 4 around z = 20 reaches z = 24, the underside of the deck.
  builder.AddAt(trolley, axleSet, "front axle", At(30, 0, 20));
  const TDF_Label rearAxle = builder.AddAt(trolley, axleSet, "rear axle", At(130, 0, 20));
  builder.Colour(builder.AddAt(trolley, handle, "handle", At(150, 40, 32)), 0x1f5fbf);
  builder.AddAt(trolley, crate, "crate", At(20, 15, 32));
  // The left wheel's label belongs to the shared axle set, so colouring it directly would also
  // redden the front axle's. The chain, outermost component first, singles out the rear one.
  builder.ColourInContext({rearAxle, leftWheel}, 0xb22222);
}

void BuildRack(XcafBuilder &builder) {
  const TDF_Label box = builder.Part("box", BRepPrimAPI_MakeBox(30, 20, 15).Shape());
  builder.Colour(box, 0x808080);
  const TDF_Label lid = builder.Part("lid", BRepPrimAPI_MakeBox(30, 20, 2).Shape());
  builder.Colour(lid, 0xc0c0c0);
  const TDF_Label bin = builder.Assembly("bin");
  builder.AddAt(bin, box, "box", At(0, 0, 0));
  // The lid rests on the box, which is 15 high; the bin is then 17 high and clears the upper shelf
  // at z = 30.
  builder.AddAt(bin, lid, "lid", At(0, 0, 15));
  const TDF_Label shelf = builder.Assembly("shelf");
  const TDF_Label leftBin = builder.AddAt(shelf, bin, "left bin", At(0, 0, 0));
  builder.AddAt(shelf, bin, "right bin", At(40, 0, 0));
  const TDF_Label rack = builder.Assembly("rack");
  const TDF_Label lower = builder.AddAt(rack, shelf, "lower shelf", At(0, 0, 0));
  builder.AddAt(rack, shelf, "upper shelf", At(0, 0, 30));
  builder.ColourInContext({lower, leftBin}, 0xff8c00);
}

} // namespace matvisutest
