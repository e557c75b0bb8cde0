// Writes the STEP assemblies the page tests and the page's benchmark open:
//   matvisu-view-models trolley|rack|workshop|markup|tiles FILE.step
//   matvisu-view-models grid FILE.step INSTANCES
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include "sample/PictureFiles.h"

namespace {

using matvisutest::XcafBuilder;

// Names that are markup and script endings: the page shows them as
// written and runs none of them.
void BuildMarkup(XcafBuilder &builder) {
  const TDF_Label root =
      builder.Assembly("</script><script>window.injected = 1</script>");
  const TDF_Label image = builder.Part("<img src=x onerror=alert(1)>");
  builder.Colour(image, 0x2e8b57);
  builder.Add(root, image, "<img src=x onerror=alert(1)>");
  builder.Add(root, image, "\"quoted\" & 'single' <!-- comment");
}

gp_Trsf At(double x, double y) {
  gp_Trsf placement;
  placement.SetTranslation(gp_Vec(x, y, 0));
  return placement;
}

// Every kind of occurrence the page tells apart, no two in one place:
//
//   workshop
//   ├─ top         plate, slate
//   ├─ left leg    leg, steel
//   ├─ Right Leg   leg, red on this instance (a name in capitals)
//   ├─ vice        vice: jaw (blue), screw (no colour)
//   ├─ crate       no colour
//   └─ lamp        yellow, hidden
void BuildWorkshop(XcafBuilder &builder) {
  const TDF_Label workshop = builder.Assembly("workshop");
  const TDF_Label plate = builder.Part("plate");
  builder.Colour(plate, 0x4f6d7a);
  builder.AddAt(workshop, plate, "top", At(0, 0));
  const TDF_Label leg = builder.Part("leg");
  builder.Colour(leg, 0x8c9399);
  builder.AddAt(workshop, leg, "left leg", At(4, 0));
  builder.Colour(builder.AddAt(workshop, leg, "Right Leg", At(8, 0)), 0xb22222);
  const TDF_Label vice = builder.Assembly("vice");
  const TDF_Label jaw = builder.Part("jaw");
  builder.Colour(jaw, 0x1f5fbf);
  builder.AddAt(vice, jaw, "jaw", At(0, 0));
  builder.AddAt(vice, builder.Part("screw"), "screw", At(4, 0));
  builder.AddAt(workshop, vice, "vice", At(0, 5));
  builder.AddAt(workshop, builder.Part("crate"), "crate", At(8, 5));
  // Open CASCADE's writer needs a colour to write an invisible component.
  const TDF_Label lamp = builder.Part("lamp");
  builder.Colour(lamp, 0xffff00);
  builder.Hide(builder.AddAt(workshop, lamp, "lamp", At(12, 0)));
}

// At least `instances` boxes on a square grid: one row assembly of boxes of
// four parts, instanced once per row, as a large assembly uses its parts
// many times. Every seventh box is covered in context; every eleventh box
// of a row is of the part without colour.
void BuildGrid(XcafBuilder &builder, long instances) {
  long side = 1;
  while (side * side < instances)
    ++side;
  const std::uint32_t colours[] = {0x4f6d7a, 0x8c9399, 0x1f5fbf};
  TDF_Label parts[4];
  for (int part = 0; part < 4; ++part) {
    parts[part] = builder.Part("box " + std::to_string(part));
    if (part < 3)
      builder.Colour(parts[part], colours[part]);
  }
  const TDF_Label row = builder.Assembly("row");
  std::vector<TDF_Label> boxes;
  for (long column = 0; column < side; ++column)
    boxes.push_back(builder.AddAt(row, parts[column % 11 == 0 ? 3 : column % 3],
                                  "box " + std::to_string(column), At(3.0 * column, 0)));
  const TDF_Label grid = builder.Assembly("grid");
  for (long line = 0; line < side; ++line) {
    const TDF_Label placed =
        builder.AddAt(grid, row, "row " + std::to_string(line), At(0, 4.0 * line));
    for (long column = 0; column < side; ++column)
      if ((line * side + column) % 7 == 0)
        builder.ColourInContext({placed, boxes[column]}, 0xb22222);
  }
}

// One part of many faces, as a connector's body: a compound of 20 x 20
// blocks (2,400 faces), the top of each in one of four colours by place.
void BuildTiles(XcafBuilder &builder) {
  constexpr int kSide = 20;
  TopoDS_Compound blocks;
  BRep_Builder compound;
  compound.MakeCompound(blocks);
  for (int row = 0; row < kSide; ++row)
    for (int column = 0; column < kSide; ++column)
      compound.Add(blocks, BRepPrimAPI_MakeBox(gp_Pnt(1.2 * column, 1.2 * row, 0), 1.0,
                                               1.0, 0.3 + 0.1 * ((row * column) % 4))
                               .Shape());
  const TDF_Label tiles = builder.Part("tiles", blocks);
  builder.Colour(tiles, 0x8c9399);
  const std::uint32_t colours[] = {0xb22222, 0x1f5fbf, 0xe0b000, 0x2e8b57};
  // A box's faces come in the order -x, +x, -y, +y, -z, +z: its top is the sixth.
  for (int block = 0; block < kSide * kSide; ++block)
    builder.Colour(builder.Face(tiles, 6 * block + 6),
                   colours[(block / kSide + block % kSide) % 4]);
  builder.Add(builder.Assembly("board"), tiles, "tiles");
}

int Usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s trolley|rack|workshop|markup|tiles FILE.step\n"
               "       %s grid FILE.step INSTANCES\n",
               program, program);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return Usage(argv[0]);
  const std::string kind = argv[1];
  XcafBuilder builder;
  if (kind == "trolley" && argc == 3)
    matvisutest::BuildTrolley(builder);
  else if (kind == "rack" && argc == 3)
    matvisutest::BuildRack(builder);
  else if (kind == "tiles" && argc == 3)
    BuildTiles(builder);
  else if (kind == "workshop" && argc == 3)
    BuildWorkshop(builder);
  else if (kind == "markup" && argc == 3)
    BuildMarkup(builder);
  else if (kind == "grid" && argc == 4 && std::atol(argv[3]) > 0)
    BuildGrid(builder, std::atol(argv[3]));
  else
    return Usage(argv[0]);
  if (!builder.Write(argv[2])) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
