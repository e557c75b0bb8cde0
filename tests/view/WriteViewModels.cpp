// Writes the STEP assemblies the page tests and the page's benchmark open:
//   matvisu-view-models trolley|rack|workshop|markup|tiles|axes FILE.step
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
#include "sample/StepFiles.h"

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

// A box at the origin and one along each axis, each in a colour of its
// own, so that a view's picture shows where each axis points.
void BuildAxes(XcafBuilder &builder) {
  const TDF_Label axes = builder.Assembly("axes");
  const struct {
    const char *name;
    double x, y, z;
    std::uint32_t colour;
  } boxes[] = {{"origin", 0, 0, 0, 0x202080},
               {"x", 12, 0, 0, 0xb22222},
               {"y", 0, 12, 0, 0x2e8b57},
               {"z", 0, 0, 12, 0xe0b000}};
  for (const auto &box : boxes) {
    const TDF_Label part = builder.Part(box.name);
    builder.Colour(part, box.colour);
    gp_Trsf placement;
    placement.SetTranslation(gp_Vec(box.x, box.y, box.z));
    builder.AddAt(axes, part, box.name, placement);
  }
}

// At least `instances` tetrahedra on a square grid: one row assembly of
// four parts, instanced once per row, as a large assembly uses its parts
// many times. Every seventh coloured one is covered in context; every
// eleventh one of a row is of the part without colour. Written as text,
// since Open CASCADE's writer takes minutes over 100,000 instances.
std::string GridText(long instances) {
  long side = 1;
  while (side * side < instances)
    ++side;
  constexpr int kSpacing = 15; // a part is 10 wide
  const matvisutest::StepText::Rgb colours[] = {
      {0x4f / 255.0, 0x6d / 255.0, 0x7a / 255.0},
      {0x8c / 255.0, 0x93 / 255.0, 0x99 / 255.0},
      {0x1f / 255.0, 0x5f / 255.0, 0xbf / 255.0}};
  const matvisutest::StepText::Rgb covering{0xb2 / 255.0, 0x22 / 255.0, 0x22 / 255.0};
  matvisutest::StepText text;
  matvisutest::StepText::Product parts[4];
  int styles[3];
  for (int part = 0; part < 4; ++part) {
    parts[part] = text.Part("box " + std::to_string(part));
    if (part < 3)
      styles[part] = text.Colour(parts[part].item, colours[part]);
  }
  matvisutest::StepText::Product row = text.Assembly("row");
  std::vector<matvisutest::StepText::Component> boxes;
  auto partOf = [](long column) { return column % 11 == 0 ? 3 : column % 3; };
  for (long column = 0; column < side; ++column)
    boxes.push_back(text.AddAt(row, parts[partOf(column)],
                               "box " + std::to_string(column), kSpacing * column, 0));
  matvisutest::StepText::Product grid = text.Assembly("grid");
  for (long line = 0; line < side; ++line) {
    const auto placed =
        text.AddAt(grid, row, "row " + std::to_string(line), 0, kSpacing * line);
    for (long column = 0; column < side; ++column)
      if ((line * side + column) % 7 == 0 && partOf(column) != 3)
        text.ColourInContext(grid, placed, boxes[column], parts[partOf(column)],
                             styles[partOf(column)], covering);
  }
  return text.Text();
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

int WriteText(const char *fileName, const std::string &text) {
  std::FILE *file = std::fopen(fileName, "wb");
  const bool written =
      file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (!file || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write\n", fileName);
    return 1;
  }
  return 0;
}

int Usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s trolley|rack|workshop|markup|tiles|axes FILE.step\n"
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
  else if (kind == "axes" && argc == 3)
    BuildAxes(builder);
  else if (kind == "grid" && argc == 4 && std::atol(argv[3]) > 0)
    return WriteText(argv[2], GridText(std::atol(argv[3])));
  else
    return Usage(argv[0]);
  if (!builder.Write(argv[2])) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
