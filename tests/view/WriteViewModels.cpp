// Writes the STEP assemblies the page tests and the page's benchmark open:
//   matvisu-view-models trolley|hand-cart|markup FILE.step
//   matvisu-view-models grid FILE.step INSTANCES
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include "PictureFiles.h"

namespace {

using matvisutest::XcafBuilder;

// Names that are markup and script endings: the page shows them as
// written and runs none of them.
void BuildMarkup(XcafBuilder &builder) {
  const TDF_Label root = builder.Assembly("</script><script>window.injected = 1</script>");
  const TDF_Label image = builder.Part("<img src=x onerror=alert(1)>");
  builder.Colour(image, 0x2e8b57);
  builder.Add(root, image, "<img src=x onerror=alert(1)>");
  builder.Add(root, image, "\"quoted\" & 'single' <!-- comment");
}

// `instances` boxes on a square grid, of four parts: every seventh covered
// in context, every eleventh of a part without colour.
void BuildGrid(XcafBuilder &builder, long instances) {
  const TDF_Label grid = builder.Assembly("grid");
  const std::uint32_t colours[] = {0x4f6d7a, 0x8c9399, 0x1f5fbf};
  TDF_Label parts[4];
  for (int part = 0; part < 4; ++part) {
    parts[part] = builder.Part("box " + std::to_string(part));
    if (part < 3)
      builder.Colour(parts[part], colours[part]);
  }
  long side = 1;
  while (side * side < instances)
    ++side;
  for (long index = 0; index < instances; ++index) {
    gp_Trsf placement;
    placement.SetTranslation(gp_Vec(3.0 * (index % side), 4.0 * (index / side), 0));
    const TDF_Label component = builder.AddAt(grid, parts[index % 11 == 0 ? 3 : index % 3],
                                              "box " + std::to_string(index), placement);
    if (index % 7 == 0)
      builder.ColourInContext({component}, 0xb22222);
  }
}

int Usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s trolley|hand-cart|markup FILE.step\n"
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
  else if (kind == "hand-cart" && argc == 3)
    matvisutest::BuildHandCart(builder);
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
