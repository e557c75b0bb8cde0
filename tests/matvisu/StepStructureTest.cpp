// The structure reader of STEP files against the full read: files it reads
// (every file a test writes is compared, report for report, as its scratch
// directory goes: see MatvisuRun.cpp), and files it leaves to the full
// read, with the reason.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "MatvisuRun.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"
#include "step/StepEntities.h"
#include "step/StepReader.h"
#include "step/StepStructure.h"

namespace {

using namespace matvisutest;

class MatvisuStepStructure : public MatvisuCommand {
protected:
  // `show --format json --faces` of `fileName` by the structure reader alone.
  Outcome ShowByStructure(const std::string &fileName) {
    return RunMatvisu({"show", "--format", "json", "--faces", fileName},
                      {"MATVISU_STEP_READER=structure"});
  }
};

// The entities an edit of the file's text needs, as both readers find them.
// The full read numbers them by their places in the file, the structure
// reader by their numbers: only a file numbered in order is compared.
void ExpectSameEntities(const std::string &fileName) {
  std::string whyNot, error;
  matvisu::StepEntities entities;
  ASSERT_TRUE(entities.Open(fileName, whyNot)) << whyNot;
  for (std::size_t place = 0; place < entities.InFileOrder().size(); ++place)
    if (entities.InFileOrder()[place].number != static_cast<int>(place + 1))
      return;
  matvisu::StepEntityMap structure, full;
  ASSERT_NE(matvisu::ReadStepStructure(fileName, "root", whyNot, &structure), nullptr)
      << whyNot;
  setenv("MATVISU_STEP_READER", "full", 1);
  const bool read = matvisu::LoadStepModelFile(fileName, error, {}, &full) != nullptr;
  unsetenv("MATVISU_STEP_READER");
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(matvisu::StepEntityMapText(structure), matvisu::StepEntityMapText(full))
      << fileName;
}

// One tetrahedron, a colour on the part and others on faces.
std::string PlateText(const std::function<void(StepText &, StepText::Product &)> &more) {
  StepText text;
  StepText::Product plate = text.Part("plate");
  text.Colour(plate.item, {0.5, 0.5, 0.5});
  text.Colour(plate.faces[1], {1, 0, 0});
  if (more)
    more(text, plate);
  return text.Text();
}

// An assembly of a coloured part and a sub-assembly that uses one part
// twice, under one name, and another part under a name with a '/'.
std::string CartText() {
  StepText text;
  StepText::Product plate = text.Part("plate");
  text.Colour(plate.faces[2], {1, 0, 0});
  StepText::Product peg = text.Part("peg");
  text.Colour(peg.item, {0, 0, 1});
  StepText::Product pair = text.Assembly("pair");
  text.Add(pair, peg, "peg");
  text.Add(pair, peg, "peg");
  text.Add(pair, text.Part("axle"), "front/axle");
  StepText::Product cart = text.Assembly("cart");
  text.Add(cart, pair, "pair");
  text.Add(cart, plate, "deck");
  text.Add(cart, pair, "=>[0:1:1:9]");
  return text.Text();
}

// `text` with its lines that match `pattern` in the reverse order, each
// keeping its entity number: the file's order is not the numbers' order.
std::string Reversed(const std::string &text, const std::string &pattern) {
  std::vector<std::string> lines, matching;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (std::regex_search(line, std::regex(pattern)))
      matching.push_back(line);
  }
  std::string out;
  for (const std::string &line : lines)
    if (std::regex_search(line, std::regex(pattern))) {
      out += matching.back() + "\n";
      matching.pop_back();
    } else {
      out += line + "\n";
    }
  return out;
}

// Pegs in a pair in a cart, the first peg in the cart red in context: what
// styles by context are written on.
struct Pegs {
  StepText text;
  StepText::Product peg = text.Part("peg");
  int pegColour = text.Colour(peg.item, {0, 0, 1});
  StepText::Product pair = text.Assembly("pair");
  StepText::Component first = text.Add(pair, peg, "peg");
  StepText::Component second = text.Add(pair, peg, "peg");
  StepText::Product cart = text.Assembly("cart");
  StepText::Component inCart = text.Add(cart, pair, "pair");
  Pegs() { text.ColourInContext(cart, inCart, first, peg, pegColour, {1, 0, 0}); }
};

// Two free shapes: a part and an assembly.
std::string FreeShapesText() {
  StepText text;
  StepText::Product spare = text.Part("spare");
  text.Colour(spare.faces[0], {0, 1, 0});
  StepText::Product pair = text.Assembly("pair");
  text.Add(pair, text.Part("peg"), "peg");
  return text.Text();
}

std::string Replaced(const std::string &text, const std::string &pattern,
                     const std::string &by) {
  return std::regex_replace(text, std::regex(pattern), by);
}

// Files the structure reader reads: the full read gives the same report
// (compared at the end of the test). Each case holds what the full read
// does that a naive reader would not: the last colour of a face wins, its
// place among the objects is its first style's; a curve's colour makes no
// object; values above 1 are scaled by the largest; an over-riding styled
// item is a styled item; faces no colour holds are the "other faces"; a
// face of no shell is never built, and its style is passed over.
TEST_F(MatvisuStepStructure, ReadsWhatTheFullReadReadsAlike) {
  const std::string twice = PlateText([](StepText &text, StepText::Product &plate) {
    text.Colour(plate.faces[3], {0, 0, 1});
    text.Colour(plate.faces[1], {0, 1, 0});
  });
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"part", PlateText(nullptr)},
      {"face twice", twice},
      {"all faces", PlateText([](StepText &text, StepText::Product &plate) {
         for (int face : {plate.faces[0], plate.faces[2], plate.faces[3]})
           text.Colour(face, {0.2, 0.4, 0.6});
       })},
      {"above one",
       Replaced(PlateText(nullptr), R"(COLOUR_RGB\('',1\.?0*,0\.?0*,0\.?0*\))",
                "COLOUR_RGB('',255.,12.75,0.)")},
      {"over-riding",
       Replaced(twice, R"(STYLED_ITEM\('color',\((#\d+)\),(#\d+)\)(;\n#\d+ = MECH))",
                "OVER_RIDING_STYLED_ITEM('color',($1),$2,#1)$3")},
      {"quoted name", Replaced(PlateText(nullptr), "'plate'", "'plate''s'")},
      {"face of no shell", PlateText([](StepText &text, StepText::Product &plate) {
         // Bound and plane of the first face: StepText writes them just before it.
         const int face = plate.faces[0];
         text.Colour(text.Entity("ADVANCED_FACE(''," + std::string("(#") +
                                 std::to_string(face - 5) + "),#" +
                                 std::to_string(face - 1) + ",.T.)"),
                     {0, 1, 1});
       })},
      {"broken name", Replaced(PlateText(nullptr), "'plate'", "'pl\r\nat\ne\t'")},
      {"assembly", CartText()},
      // Components come in the file's order of their uses.
      {"uses reversed", Reversed(CartText(), "NEXT_ASSEMBLY_USAGE_OCCURRENCE")},
      {"placements reversed", Reversed(CartText(), "CONTEXT_DEPENDENT_SHAPE")},
      // A use without name is named after its id; without id either,
      // after its product.
      {"unnamed uses", Replaced(Replaced(CartText(), R"(OCCURRENCE\('(\d+)','peg')",
                                         "OCCURRENCE('$1',''"),
                                "'3','front/axle'", "'',''")},
      // Free shapes are instances of a root named after the file, in the
      // file's order of their products.
      {"free shapes", FreeShapesText()},
      // References named alike are named after their first users, with the
      // earlier names as aliases (compared in `convert`).
      {"products alike", Replaced(CartText(), "'axle','axle'", "'peg','peg'")},
      {"alike below the root", Replaced(CartText(), "'plate','plate'", "'peg','peg'")},
      {"named as a face",
       Replaced(CartText(), "'axle','axle'", "'plate face 3','plate face 3'")},
      {"free shapes reversed", Reversed(FreeShapesText(), "PRODUCT_DEFINITION\\(")},
  };
  for (const auto &c : cases) {
    const std::string fileName = Write(c.name + std::string(".step"), c.text);
    const Outcome run = ShowByStructure(fileName);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    ExpectSameEntities(fileName);
  }
  // Through Open CASCADE's writer: a box with some faces coloured.
  XcafBuilder builder;
  const TDF_Label box = builder.Part("box");
  builder.Colour(builder.Face(box, 2), 0x40bfd9);
  builder.Colour(builder.Face(box, 5), 0x262525);
  const std::string written = _Directory + "/box.step";
  ASSERT_TRUE(builder.Write(written));
  EXPECT_EQ(ShowByStructure(written).status, 0) << ShowByStructure(written).err;
  // An assembly through Open CASCADE's writer: parts used twice, a
  // sub-assembly, unnamed components.
  XcafBuilder assemblyBuilder;
  const TDF_Label wheel = assemblyBuilder.Assembly("wheel");
  const TDF_Label hub = assemblyBuilder.Part("hub");
  assemblyBuilder.Colour(assemblyBuilder.Face(hub, 4), 0x808080);
  assemblyBuilder.Add(wheel, hub, "hub");
  assemblyBuilder.Add(wheel, assemblyBuilder.Part("tyre"), "");
  const TDF_Label cart = assemblyBuilder.Assembly("cart");
  assemblyBuilder.Add(cart, assemblyBuilder.Part("deck"), "deck");
  assemblyBuilder.Add(cart, wheel, "left wheel");
  assemblyBuilder.Add(cart, wheel, "right wheel");
  assemblyBuilder.Add(cart, hub, "spare");
  const std::string cartFile = _Directory + "/cart.step";
  ASSERT_TRUE(assemblyBuilder.Write(cartFile));
  EXPECT_EQ(ShowByStructure(cartFile).status, 0) << ShowByStructure(cartFile).err;
  ExpectSameEntities(written);
  ExpectSameEntities(cartFile);
}

// A file of another form goes to the full read: by default it is read so,
// and the structure reader alone says why it does not read it.
TEST_F(MatvisuStepStructure, LeavesOtherFilesToTheFullRead) {
  XcafBuilder builder;
  BuildHandCart(builder);
  const std::string cart = _Directory + "/hand cart.step";
  ASSERT_TRUE(builder.Write(cart));
  const std::string plate = PlateText(nullptr);
  const struct {
    const char *name;
    std::string text;
    const char *why;
  } cases[] = {
      {"encoded name", Replaced(plate, "'plate'", R"('pl\X2\00E4\X0\te')"),
       "a product name this reader does not decode"},
      {"unknown kind",
       Replaced(plate, "ENDSEC;\nEND",
                "#999 = PRESENTATION_LAYER_ASSIGNMENT('l','',(#1));\nENDSEC;\nEND"),
       "an entity of kind PRESENTATION_LAYER_ASSIGNMENT"},
      // What the full read makes of these is not known well enough: the
      // invisibility of a part's style, a component's colour on a face, two
      // colours of one component or chain.
      {"invisible part",
       [] {
         StepText text;
         const StepText::Product lone = text.Part("plate");
         text.Entity("INVISIBILITY((#" +
                     std::to_string(text.Colour(lone.item, {1, 0, 0})) + "))");
         return text.Text();
       }(),
       "an invisibility of what is no component's style"},
      {"component's colour on a face",
       [] {
         Pegs pegs;
         StepText::Product face = pegs.peg;
         face.item = pegs.peg.faces[1];
         pegs.text.ColourOfComponent(face, pegs.second, {0, 1, 0});
         return pegs.text.Text();
       }(),
       "a style by context on an item outside its component"},
      {"two colours of a component",
       [] {
         Pegs pegs;
         pegs.text.ColourOfComponent(pegs.peg, pegs.second, {0, 1, 0});
         pegs.text.ColourOfComponent(pegs.peg, pegs.second, {0, 1, 1});
         return pegs.text.Text();
       }(),
       "several styles of one component"},
      {"two chains from a component",
       [] {
         Pegs pegs;
         pegs.text.ColourInContext(pegs.cart, pegs.inCart, pegs.second, pegs.peg,
                                   pegs.pegColour, {0, 1, 0});
         return pegs.text.Text();
       }(),
       "several colours in context below one component"},
      {"unpresented",
       Replaced(plate,
                R"(MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION\('',\(#\d+,)",
                "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',("),
       "a styled item outside a presentation"},
      {"unclosed", Replaced(plate, "'plate'", "'plate'("), "is not closed"},
      // The full read names a component after its use's description.
      {"described use", Replaced(CartText(), "'deck',''", "'deck','front'"),
       "a use of a product of another form"},
      // The full read finds a component's use by where it places its
      // product: the two pegs placed alike (within a micrometre).
      {"placed alike",
       Replaced(CartText(), R"(CARTESIAN_POINT\('',\(40\.,0\.,0\.\)\))",
                "CARTESIAN_POINT('',(20.0000001,0.,0.))"),
       "uses of one product that may place it alike"},
      {"unplaced use",
       Replaced(CartText(), R"(#\d+ = CONTEXT_DEPENDENT_SHAPE_REPRESENTATION\([^;]*;\n)",
                ""),
       "a component without placement"},
      {"placed the other way",
       Replaced(CartText(), R"(REPRESENTATION_RELATIONSHIP\('','',(#\d+),(#\d+)\))",
                "REPRESENTATION_RELATIONSHIP('','',$2,$1)"),
       "a placement of a component of another form"},
  };
  for (const auto &c : cases) {
    const std::string fileName = Write(c.name + std::string(".step"), c.text);
    const Outcome alone = ShowByStructure(fileName);
    EXPECT_EQ(alone.status, 2) << c.name;
    EXPECT_NE(alone.err.find(c.why), std::string::npos) << c.name << ": " << alone.err;
  }
  const Outcome alone = ShowByStructure(cart);
  EXPECT_NE(alone.err.find("the structure reader does not read it: a product name"),
            std::string::npos)
      << alone.err;
  EXPECT_EQ(RunMatvisu({"show", "--format", "json", "--faces", cart}).out,
            RunMatvisu({"show", "--format", "json", "--faces", cart},
                       {"MATVISU_STEP_READER=full"})
                .out);
}

// Colours of components (of parts and of assemblies, their parts' own or
// not), colours in context, an invisible component and predefined colours,
// as Open CASCADE's writer writes them (the text edit's are read in its
// tests): the structure reader reads them alone, as the full
// read does (compared as the scratch directory goes).
TEST_F(MatvisuStepStructure, ReadsColoursOfComponentsAndInContext) {
  const std::function<void(XcafBuilder &)> builds[] = {BuildHandCart, BuildTrolley,
                                                       BuildCoveredAssembly};
  int number = 0;
  for (const auto &build : builds) {
    XcafBuilder builder;
    build(builder);
    const std::string written = _Directory + "/written.step";
    ASSERT_TRUE(builder.Write(written));
    // The structure reader decodes no name beyond ASCII.
    const std::string fileName =
        Write("contexts " + std::to_string(++number) + ".step",
              Replaced(ReadFile(written), "Rad Größe 2", "Rad 2"));
    const Outcome alone = ShowByStructure(fileName);
    EXPECT_EQ(alone.status, 0) << fileName << ": " << alone.err;
    ExpectSameEntities(fileName);
  }
  // A colour in context three uses deep: on the upper link of its chain, as
  // the text edit writes it, the full read goes on down to the link that
  // names it as its upper usage, and so does the structure reader; on the
  // lower link, which nests the upper, the full read takes no colour, and
  // the structure reader leaves it to the full read.
  const std::string deep = _Directory + "/deep.step";
  const Outcome edit =
      RunMatvisu({"apply", "-o", deep, _Directory + "/contexts 3.step",
                  Write("deep.txt", "cover \"middle (2)/group/pin\" \"#123456\"\n")});
  ASSERT_EQ(edit.status, 0) << edit.err;
  const Outcome deepRead = ShowByStructure(deep);
  EXPECT_EQ(deepRead.status, 0) << deepRead.err;
  EXPECT_NE(deepRead.out.find("#123456"), std::string::npos);
  ExpectSameEntities(deep);
  std::smatch lower;
  const std::string text = ReadFile(deep);
  // The last chain given a shape is the new one.
  const std::regex shapeOfChain(R"(PRODUCT_DEFINITION_SHAPE\('SHUO',\$,(#\d+)\))");
  std::string upperLink;
  for (std::sregex_iterator at(text.begin(), text.end(), shapeOfChain), end; at != end;
       ++at)
    upperLink = (*at)[1];
  ASSERT_FALSE(upperLink.empty());
  ASSERT_TRUE(std::regex_search(
      text, lower,
      std::regex(R"((#\d+) ?= ?SPECIFIED_HIGHER_USAGE_OCCURRENCE\([^;]*,)" + upperLink +
                 R"(,#\d+\))")));
  const std::string onLower = Write(
      "deep on the lower link.step",
      Replaced(text, R"(PRODUCT_DEFINITION_SHAPE\('SHUO',\$,)" + upperLink + R"(\))",
               "PRODUCT_DEFINITION_SHAPE('SHUO',$," + lower[1].str() + ")"));
  EXPECT_NE(ShowByStructure(onLower).err.find("a chain whose upper usage is a chain"),
            std::string::npos);
  // A component's own colour, and an over-riding colour in a context of uses,
  // which the full read takes as one on its item.
  Pegs pegs;
  pegs.text.ColourOfComponent(pegs.peg, pegs.second, {0, 1, 0});
  pegs.text.ColourInUses(pegs.peg.item, pegs.pegColour,
                         {pegs.inCart.usage, pegs.second.usage}, {0, 1, 1});
  const std::string fileName = Write("pegs.step", pegs.text.Text());
  const Outcome alone = ShowByStructure(fileName);
  EXPECT_EQ(alone.status, 0) << alone.err;
  ExpectSameEntities(fileName);
}

// Malformed text: the structure reader leaves it to the full read, which
// answers with one line and status 2.
TEST_F(MatvisuStepStructure, MalformedTextGivesOneLine) {
  const std::string plate = PlateText(nullptr);
  const std::string cases[] = {
      plate.substr(0, plate.size() / 2) + "\nENDSEC;\nEND-ISO-10303-21;\n",
      Replaced(plate, R"(\(#\d+\))", "((((#1"),
      Replaced(plate, "#3 =", "#3 = #3 ="),
  };
  int index = 0;
  for (const std::string &text : cases) {
    const std::string fileName = Write("bad" + std::to_string(index++) + ".step", text);
    const Outcome run = RunMatvisu({"show", fileName});
    std::string whyNot;
    EXPECT_EQ(matvisu::ReadStepStructure(fileName, "bad", whyNot), nullptr) << text;
    EXPECT_NE(whyNot, "");
    EXPECT_EQ(run.status, 2) << index << ": " << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

} // namespace
