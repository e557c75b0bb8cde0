// Colour edits of STEP files saved as edits of the files' text: every
// other entity kept byte for byte, and what Open CASCADE reads back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MatvisuRun.h"
#include "StepChecks.h"
#include "sample/PictureFiles.h"
#include "sample/StepFiles.h"
#include "step/StepEntityText.h"
#include "step/StepStyleText.h"

namespace {

using namespace matvisutest;

class MatvisuStepTextEdit : public MatvisuCommand {
protected:
  // The text of the file `build` writes.
  std::string WrittenText(const std::function<void(XcafBuilder &)> &build) {
    XcafBuilder builder;
    build(builder);
    const std::string written = _Directory + "/written.step";
    EXPECT_TRUE(builder.Write(written));
    return ReadFile(written);
  }

  // That file edited by `script` in its text.
  std::string EditedText(const std::function<void(XcafBuilder &)> &build,
                         const std::string &script) {
    const std::string written = Write("written.step", WrittenText(build)),
                      edited = _Directory + "/first edit.step";
    const std::string edits = Write("first edit.txt", script);
    EXPECT_EQ(RunMatvisu({"apply", "-o", edited, written, edits}).status, 0);
    return ReadFile(edited);
  }

  // The hand cart with both wheels hidden: no writer this test has writes
  // an invisible instance of an assembly.
  std::string HiddenWheelsText() {
    return EditedText(BuildHandCart, "hide \"left wheel\"\nhide \"right wheel\"\n");
  }
};

// The entities of a STEP file by number, each as its text writes it.
std::map<int, std::pair<std::string, std::string>> EntitiesOf(const std::string &text) {
  matvisu::StepFileText parsed;
  std::string error;
  EXPECT_TRUE(matvisu::ParseStepText(text, parsed, error)) << error;
  std::map<int, std::pair<std::string, std::string>> entities;
  for (const matvisu::StepEntity &entity : parsed.entities)
    entities[entity.number] = {std::string(entity.type),
                               text.substr(entity.begin, entity.end - entity.begin)};
  return entities;
}

std::vector<int> EntityReferences(const std::string &entity) {
  matvisu::StepFileText parsed;
  std::string error;
  const std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + entity +
                           "\nENDSEC;\nEND-ISO-10303-21;\n";
  EXPECT_TRUE(matvisu::ParseStepText(text, parsed, error)) << error;
  if (parsed.entities.empty())
    return {};
  const matvisu::StepReferences &references = parsed.entities[0].references;
  return std::vector<int>(references.begin(), references.end());
}

using Entities = std::map<int, std::pair<std::string, std::string>>;

// What each entity of a file's text names, and its type.
struct EntityGraph {
  const Entities &entities;

  std::vector<int> References(int number) const {
    const auto found = entities.find(number);
    return found == entities.end() ? std::vector<int>()
                                   : EntityReferences(found->second.second);
  }
  std::string Type(int number) const {
    const auto found = entities.find(number);
    return found == entities.end() ? std::string() : found->second.first;
  }
  // Per representation that a SHAPE_DEFINITION_REPRESENTATION gives a
  // PRODUCT_DEFINITION_SHAPE: that definition, that shape, and the usage
  // the shape is of.
  std::map<int, std::array<int, 3>> ShapesOfRepresentations() const {
    std::map<int, std::array<int, 3>> shapes;
    for (const auto &[number, entity] : entities) {
      const std::vector<int> references = References(number);
      if (entity.first == "SHAPE_DEFINITION_REPRESENTATION" && references.size() == 2 &&
          Type(references[0]) == "PRODUCT_DEFINITION_SHAPE" &&
          !References(references[0]).empty())
        shapes[references[1]] = {number, references[0], References(references[0]).back()};
    }
    return shapes;
  }
  // The representation that is the context of each style by context.
  std::map<int, int> StyleContexts() const {
    std::map<int, int> contexts;
    for (const auto &[number, entity] : entities)
      if (entity.first == "PRESENTATION_STYLE_BY_CONTEXT" && !References(number).empty())
        contexts[number] = References(number).back();
    return contexts;
  }
};

// The styled items of each component and occurrence in context, by the use
// (or SPECIFIED_HIGHER_USAGE_OCCURRENCE) whose shape their style's context
// represents.
std::map<int, std::vector<int>> StyledUses(const Entities &entities) {
  const EntityGraph graph{entities};
  const auto shapes = graph.ShapesOfRepresentations();
  const auto contexts = graph.StyleContexts();
  std::map<int, std::vector<int>> styled;
  for (const auto &[number, entity] : entities) {
    const std::vector<int> references = graph.References(number);
    if (entity.first.find("STYLED_ITEM") == std::string::npos || references.empty() ||
        !contexts.count(references[0]))
      continue;
    const auto shape = shapes.find(contexts.at(references[0]));
    if (shape != shapes.end())
      styled[shape->second[2]].push_back(number);
  }
  return styled;
}

// The entities that hold the colours in context of a file up: the
// representation of each style's context, its definition as the shape of a
// SPECIFIED_HIGHER_USAGE_OCCURRENCE, that usage with those nested in it, and
// those that nest it.
std::set<int> ContextChains(const Entities &entities) {
  const EntityGraph graph{entities};
  const auto shapes = graph.ShapesOfRepresentations();
  std::set<int> chains;
  for (const auto &[style, representation] : graph.StyleContexts()) {
    const auto shape = shapes.find(representation);
    if (shape == shapes.end() ||
        graph.Type(shape->second[2]) != "SPECIFIED_HIGHER_USAGE_OCCURRENCE")
      continue;
    chains.insert({representation, shape->second[0], shape->second[1]});
    for (int usage = shape->second[2];
         graph.Type(usage) == "SPECIFIED_HIGHER_USAGE_OCCURRENCE";) {
      chains.insert(usage);
      const std::vector<int> uses = graph.References(usage);
      usage = uses[uses.size() - 2]; // its upper usage
    }
  }
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto &[number, entity] : entities)
      if (entity.first == "SPECIFIED_HIGHER_USAGE_OCCURRENCE" && !chains.count(number)) {
        const std::vector<int> uses = graph.References(number);
        if (chains.count(uses[uses.size() - 2]))
          grown = chains.insert(number).second;
      }
  }
  return chains;
}

// top ── twin, other (twin), box, holder ── twin, pair: twin and pair parts
// of two solids, twin's coloured.
void BuildTwoSolidParts(XcafBuilder &builder) {
  auto twoBoxes = [] {
    BRep_Builder shapes;
    TopoDS_Compound boxes;
    shapes.MakeCompound(boxes);
    shapes.Add(boxes, BRepPrimAPI_MakeBox(1, 2, 3).Shape());
    shapes.Add(boxes, BRepPrimAPI_MakeBox(gp_Pnt(5, 0, 0), 1, 2, 3).Shape());
    return boxes;
  };
  const TDF_Label twin = builder.Part("twin", twoBoxes());
  builder.Colour(twin, 0x336699);
  const TDF_Label top = builder.Assembly("top");
  builder.Add(top, twin, "twin");
  builder.Add(top, twin, "other");
  builder.Add(top, builder.Part("box"), "box");
  const TDF_Label holder = builder.Assembly("holder");
  builder.Add(holder, twin, "twin");
  builder.Add(holder, builder.Part("pair", twoBoxes()), "pair");
  builder.Add(top, holder, "holder");
}

// The parts of two solids, twin's solids in an
// ADVANCED_BREP_SHAPE_REPRESENTATION that a relationship ties to the
// product's shape, as some CAD systems write them.
std::string RelatedSolidsText(const std::string &text) {
  // The first representation of an axis placement and two solids.
  const std::regex twoItems(
      R"(#(\d+) = SHAPE_REPRESENTATION\('',\((#\d+),(#(\d+),#\d+)\),(#\d+)\);)");
  std::smatch solids;
  for (auto at = text.cbegin(); std::regex_search(at, text.cend(), solids, twoItems);
       at = solids[0].second)
    if (text.find("#" + solids[4].str() + " = MANIFOLD_SOLID_BREP") != std::string::npos)
      break;
  EXPECT_FALSE(solids.empty());
  const std::string number = solids[1], axes = solids[2], context = solids[5];
  std::string related = text;
  related.replace(solids[0].first - text.cbegin(), solids.length(0),
                  "#" + number + " = ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + axes +
                      "," + solids[3].str() + ")," + context +
                      ");\n#99001 = SHAPE_REPRESENTATION('',(" + axes + ")," + context +
                      ");\n#99002 = SHAPE_REPRESENTATION_RELATIONSHIP('','',#99001,#" +
                      number + ");");
  // The product's shape and its uses' placements are the new representation.
  return Edited(related,
                "(SHAPE_DEFINITION_REPRESENTATION\\(#\\d+,|RELATIONSHIP\\('','',)#" +
                    number + "\\b",
                "$1#99001", std::regex_constants::format_default);
}

// Two parts whose styled items share one style, as some CAD systems write
// them.
std::string SharedStyleText() {
  StepText text;
  const StepText::Product left = text.Part("left"), right = text.Part("right");
  const int leftStyle = text.Colour(left.item, {0.5, 0.25, 0.125});
  const int rightStyle = text.Colour(right.item, {0.5, 0.25, 0.125});
  StepText::Product pair = text.Assembly("pair");
  text.Add(pair, left, "left");
  text.Add(pair, right, "right");
  // Each styled item follows its style assignment.
  return Edited(text.Text(),
                "#" + std::to_string(rightStyle) + " = STYLED_ITEM\\('color',\\(#" +
                    std::to_string(rightStyle - 1) + "\\)",
                "#" + std::to_string(rightStyle) + " = STYLED_ITEM('color',(#" +
                    std::to_string(leftStyle - 1) + ")",
                std::regex_constants::format_first_only);
}

// `text` with every entity number n written n * scale + offset.
std::string Renumbered(const std::string &text, long scale, long offset) {
  std::string renumbered;
  std::size_t copied = 0;
  for (std::size_t at = text.find('#'); at != std::string::npos;
       at = text.find('#', copied)) {
    std::size_t end = at + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
      ++end;
    renumbered += text.substr(copied, at + 1 - copied);
    if (end > at + 1)
      renumbered +=
          std::to_string(std::stol(text.substr(at + 1, end - at - 1)) * scale + offset);
    copied = end;
  }
  return renumbered + text.substr(copied);
}

// One part, its solid and one face coloured, as the structure reader reads
// it.
std::string OnePartText() {
  StepText text;
  const StepText::Product plate = text.Part("plate");
  text.Colour(plate.item, {0.5, 0.25, 0.125});
  text.Colour(plate.faces[1], {0.125, 0.25, 0.5}); // "plate face 2"
  return text.Text();
}

// A colour edit of every kind of STEP file the tests write edits its text:
// every entity that is not styling is in the output as it was, with its
// number; the file grows by its new styling and little else; and Open
// CASCADE's reader finds in it what `show` of the edited model says, on
// every occurrence and face.
TEST_F(MatvisuStepTextEdit, ColourEditsKeepEveryOtherEntityOfTheFile) {
  struct Case {
    const char *name;
    std::function<void(XcafBuilder &)> build; // or, without one, `text`
    const char *script;
    std::function<std::string()> text = nullptr;
    std::vector<std::string> env = {}; // of the run that writes the file
  };
  const Case cases[] = {
      {"hand cart", BuildHandCart,
       "core deck \"#123456\"\ncore \"tyre face 3\" \"#654321\"\n"
       "cover \"right wheel/hub\" \"#abcdef\"\nuncover \"left wheel/hub\"\n"
       "cover \"left wheel/axle\" \"#0a0b0c\"\n" // over no colour of the axle
       "cover deck \"#102030\"\n"},              // on a son of the root
      // Coverings on sons of the root over their components' own colours:
      // an instance's, the part's held as the component's, a hidden one's.
      {"hand cart, components recoloured", BuildHandCart,
       "cover \"bolt (2)\" \"#112233\"\ncover lamp \"#445566\"\ncover bolt "
       "\"#778899\"\n"},
      // A core on an assembly is the colour of the components it reaches;
      // a hidden one stays hidden.
      {"hand cart, a core on the wheel", BuildHandCart,
       "core \"Rad Größe 2\" \"#0000ff\"\nhide \"left wheel\"\n"},
      {"trolley, a core on the axle set", BuildTrolley,
       "hide \"rear axle\"\ncore \"axle set\" \"#00ff00\"\ncover crate \"#0000ff\"\n"},
      // The hidden lamp's component holds its part's colour as its own.
      {"hand cart, the lamp's part recoloured", BuildHandCart, "core lamp \"#123456\"\n"},
      {"hand cart, a part's colour under a colour in context", BuildHandCart,
       "core hub \"#0000ff\"\nuncore bolt\n"},
      {"trolley", BuildTrolley,
       "core wheel \"#00ff00\"\ncore \"deck face 3\" \"#ff00ff\"\n"
       "cover \"front axle/axle\" \"#123456\"\nuncover \"rear axle/left wheel\"\n"
       "core crate \"#abcdef\"\n"},
      // A component hidden: its own colour, its part's or none made
      // invisible; one shown again loses its invisibility.
      {"hand cart, hidden and shown again", BuildHandCart,
       "hide bolt\nhide \"bolt (2)\"\nhide \"left wheel/axle\"\nunhide lamp\n"},
      {"trolley, hidden", BuildTrolley,
       "hide handle\nhide crate\nhide \"rear axle/left wheel\"\ncore deck \"#102030\"\n"},
      // Instances of assemblies: of no colour, and of one of their own.
      {"hand cart, wheels hidden", BuildHandCart,
       "hide \"left wheel\"\nhide \"right wheel\"\n"},
      {"hand cart, wheels shown again", nullptr,
       "unhide \"left wheel\"\nunhide \"right wheel\"\n",
       [this] { return HiddenWheelsText(); }},
      // One INVISIBILITY of both wheels, of which one is shown again.
      {"hand cart, one wheel of two shown again", nullptr, "unhide \"left wheel\"\n",
       [this] {
         return Edited(HiddenWheelsText(),
                       "(#\\d+)=INVISIBILITY\\(\\((#\\d+)\\)\\);\n"
                       "([\\s\\S]*)(#\\d+)=INVISIBILITY\\(\\((#\\d+)\\)\\);\n",
                       "$1=INVISIBILITY(($2,$5));\n$3");
       }},
      // Parts of several solids: the solids' cores, and coverings in
      // context; read by the structure reader and by the full one.
      {"parts of two solids", BuildTwoSolidParts,
       "core \"twin solid 1\" \"#ffff00\"\ncore \"twin solid 2\" \"#ff0000\"\n"
       "cover \"holder/twin\" \"#00ff00\"\ncover \"holder/pair\" \"#0000ff\"\n"},
      {"parts of two solids, read in full",
       BuildTwoSolidParts,
       "core \"twin solid 1\" \"#ffff00\"\ncore \"twin solid 2\" \"#ff0000\"\n"
       "cover \"holder/twin\" \"#00ff00\"\ncover \"holder/pair\" \"#0000ff\"\n",
       nullptr,
       {"MATVISU_STEP_READER=full"}},
      // Cores on parts of several solids, on their representations: under
      // the solids' own, recoloured, and removed.
      {"parts of two solids, their cores", BuildTwoSolidParts,
       "core pair \"#0000ff\"\ncore \"twin solid 1\" \"#ff0000\"\ncore twin "
       "\"#00ff00\"\n"},
      {"parts of two solids, a core removed", nullptr, "uncore twin\n",
       [this] { return EditedText(BuildTwoSolidParts, "core twin \"#00ff00\"\n"); }},
      {"parts of two solids, their cores read in full",
       BuildTwoSolidParts,
       "core pair \"#0000ff\"\ncore \"twin solid 1\" \"#ff0000\"\ncore twin "
       "\"#00ff00\"\n",
       nullptr,
       {"MATVISU_STEP_READER=full"}},
      // Of solids in a representation that a relationship ties to the
      // product's shape, that representation holds the part's colour.
      {"parts of two solids, related to their shapes", nullptr,
       "core twin \"#00ff00\"\ncore pair \"#0000ff\"\n",
       [this] { return RelatedSolidsText(WrittenText(BuildTwoSolidParts)); }},
      {"a file without colours", BuildFrame,
       "core rod \"#ff8800\"\ncore plate \"#0088ff\"\n"},
      {"turned pegs", BuildTurnedPegs,
       "cover \"table/slanted\" \"#ff0000\"\ncover \"table/upside down\" \"#00ff00\"\n"},
      {"covered assembly", BuildCoveredAssembly, "core pin \"#00ff00\"\n"},
      // Coverings on assemblies' occurrences: below the root, on a son of
      // it, and one removed.
      {"covered assembly, covered again", BuildCoveredAssembly,
       "uncover \"middle/group\"\ncover \"middle (2)/group\" \"#00ff00\"\n"},
      {"covered assembly, a middle covered", BuildCoveredAssembly,
       "cover middle \"#0000ff\"\n"},
      // Three uses deep, the chain in Open CASCADE's form: its shape is the
      // upper chain's, which the one nested below names as its upper usage.
      {"covered assembly, a pin three uses deep", BuildCoveredAssembly,
       "cover \"middle (2)/group/pin\" \"#123456\"\n"},
      {"a pin three uses deep, covered again",
       [](XcafBuilder &builder) {
         const TDF_Label group = builder.Assembly("group");
         const TDF_Label pin = builder.Add(group, builder.Part("pin"), "pin");
         const TDF_Label middle = builder.Assembly("middle");
         const TDF_Label groupInMiddle = builder.Add(middle, group, "group");
         const TDF_Label top = builder.Assembly("top");
         const TDF_Label firstMiddle = builder.Add(top, middle, "middle");
         builder.Add(top, middle, "middle");
         builder.ColourInContext({firstMiddle, groupInMiddle, pin}, 0xff0000);
       },
       "uncover \"middle/group/pin\"\ncover \"middle (2)/group/pin\" \"#123456\"\n"},
      // The handle's covering replaces its component's own colour.
      {"trolley, axles and the handle covered", BuildTrolley,
       "cover \"front axle\" \"#00ff00\"\ncover \"rear axle\" \"#0000ff\"\n"
       "cover handle \"#abcdef\"\n"},
      // On parts whose faces have colours, which the covering is over.
      {"hand cart, tyres covered", BuildHandCart,
       "cover \"left wheel/tyre\" \"#00ff00\"\ncover \"right wheel\" \"#0000ff\"\n"},
      {"the rig's text", nullptr,
       "core plate \"#101010\"\ncore \"plate face 2\" \"#202020\"\n"
       "cover \"frame/pin\" \"#303030\"\n",
       RigText},
      // Of a colour in context that goes, the usage that another entity
      // names stays.
      {"the rig's text, its usage in context named", nullptr,
       "cover \"frame/pin\" \"#303030\"\n",
       [] {
         return Edited(RigText(), "(#(\\d+) *= *SPECIFIED_HIGHER_USAGE_OCCURRENCE[^;]*;)",
                       "$1\n#99999=PROPERTY_DEFINITION('note','',#$2);");
       }},
      // What goes of a style that another styled item uses is kept.
      {"two parts of one style", nullptr, "uncore left\n", SharedStyleText},
      // Numbers that are not the entities' places in the file: the edit
      // must find each entity by the number the file gives it.
      {"the trolley, numbered from 1001", nullptr,
       "core wheel \"#00ff00\"\ncore \"deck face 3\" \"#ff00ff\"\n",
       [this] { return Renumbered(WrittenText(BuildTrolley), 1, 1000); }},
      // Numbers far apart, which the index looks up in a sorted table.
      {"the trolley, numbered far apart", nullptr,
       "core wheel \"#00ff00\"\ncore \"deck face 3\" \"#ff00ff\"\n"
       "cover \"front axle/axle\" \"#123456\"\n",
       [this] { return Renumbered(WrittenText(BuildTrolley), 100003, 7); }},
      // Its entities come from the structure reader.
      {"one part",
       nullptr,
       "core plate \"#101010\"\ncore \"plate face 2\" \"#202020\"\n",
       OnePartText,
       {"MATVISU_STEP_READER=structure"}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::string original = _Directory + "/original.step";
    if (test.build) {
      XcafBuilder builder;
      test.build(builder);
      ASSERT_TRUE(builder.Write(original));
    } else {
      original = Write("original.step", test.text());
    }
    const std::string edits = Write("edits.txt", test.script);
    const std::string step = _Directory + "/edited.step";
    const std::string json = _Directory + "/edited.json";
    const Outcome toStep = RunMatvisu({"apply", "-o", step, original, edits}, test.env);
    ASSERT_EQ(toStep.status, 0) << toStep.err;
    EXPECT_NE(toStep.err.find("with its styling edited"), std::string::npos)
        << toStep.err;
    ASSERT_EQ(RunMatvisu({"apply", "-o", json, original, edits}).status, 0);

    const std::string before = ReadFile(original), after = ReadFile(step);
    const auto kept = EntitiesOf(before), written = EntitiesOf(after);
    std::size_t styling = 0;
    for (const auto &[number, entity] : written)
      if (matvisu::IsStylingType(entity.first) || !kept.count(number))
        styling += entity.second.size() + 1;
    // Every reference holds, and every styled item is in a grouping.
    std::set<int> grouped;
    for (const auto &[number, entity] : written)
      for (const int reference : EntityReferences(entity.second)) {
        EXPECT_TRUE(written.count(reference)) << entity.second;
        if (entity.first == "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION")
          grouped.insert(reference);
      }
    for (const auto &[number, entity] : written) {
      if (entity.first.find("STYLED_ITEM") != std::string::npos) {
        EXPECT_TRUE(grouped.count(number)) << entity.second;
      }
    }
    // Of a colour in context that went, what held it up goes too.
    const std::set<int> keptChains = ContextChains(kept),
                        writtenChains = ContextChains(written);
    for (const auto &[number, entity] : kept) {
      if (matvisu::IsStylingType(entity.first))
        continue;
      if (written.count(number)) {
        EXPECT_EQ(written.at(number).second, entity.second);
      } else {
        EXPECT_TRUE(keptChains.count(number)) << entity.second;
      }
    }
    std::set<int> namedElsewhere; // by an entity of no chain
    for (const auto &[number, entity] : written)
      if (entity.first == "PROPERTY_DEFINITION")
        for (const int reference : EntityReferences(entity.second))
          namedElsewhere.insert(reference);
    for (const auto &[number, entity] : written) {
      if (entity.first == "SPECIFIED_HIGHER_USAGE_OCCURRENCE") {
        EXPECT_TRUE(writtenChains.count(number) || namedElsewhere.count(number))
            << entity.second;
      }
    }
    // A component's or occurrence's new style replaces those it had.
    for (const auto &[use, styledItems] : StyledUses(written))
      EXPECT_TRUE(styledItems.front() > kept.rbegin()->first ||
                  styledItems.back() <= kept.rbegin()->first)
          << written.at(styledItems.front()).second << " beside "
          << written.at(styledItems.back()).second;
    EXPECT_LE(after.size(), before.size() * 102 / 100 + styling);
    EXPECT_EQ(after.substr(0, after.find("FILE_NAME")),
              before.substr(0, before.find("FILE_NAME")));

    const std::map<std::string, std::string> expected = ShownColours(json);
    EXPECT_EQ(ShownColours(step), expected);
    const std::map<std::string, std::string> explored = ExploredColours(step);
    EXPECT_EQ(explored, Among(expected, explored));
  }
}

// What Open CASCADE's reader would not read back as the edited model shows
// it is left to Open CASCADE's writer, which says why.
TEST_F(MatvisuStepTextEdit, EditsTheReaderCannotReadBackTellWhyTheWriterServes) {
  struct Case {
    std::function<void(XcafBuilder &)> build;
    const char *script;
    const char *reason;
  };
  const Case cases[] = {
      {BuildHandCart, "core \"hand cart\" \"#00ffff\"\n",
       "a core on the root \"hand cart\", which Open CASCADE's reader reads on no "
       "entity"},
      {BuildTrolley, "cover deck \"#00ff00\"\n",
       "a covering on \"deck\", a component whose faces have colours, which Open "
       "CASCADE's reader keeps over the component's"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.script);
    const std::string original = _Directory + "/original.step";
    XcafBuilder builder;
    test.build(builder);
    ASSERT_TRUE(builder.Write(original));
    const std::string step = _Directory + "/edited.step";
    const Outcome run =
        RunMatvisu({"apply", "-o", step, original, Write("edits.txt", test.script)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(step + ": written again by Open CASCADE's writer (" +
                           test.reason + ")"),
              std::string::npos)
        << run.err;
  }
}

// A file that changes between its read and the save is not written over
// from what was read: the edits come through a pipe that is opened once the
// model is read, and the file changes before they are sent.
// A file changed after its read is not saved, whether the full read read it
// (the hand cart) or the structure reader, whose index of the text the save
// would reuse (the plate).
TEST_F(MatvisuStepTextEdit, FileChangedSinceItWasReadIsNotSaved) {
  std::string cart = _Directory + "/hand cart.step";
  {
    XcafBuilder builder;
    BuildHandCart(builder);
    ASSERT_TRUE(builder.Write(cart));
  }
  const std::pair<std::string, std::string> cases[] = {
      {cart, "core deck \"#123456\"\n"},
      {Write("plate.step", OnePartText()), "core plate \"#123456\"\n"}};
  for (const auto &[original, script] : cases) {
    const std::string edits = _Directory + "/edits.fifo";
    std::filesystem::remove(edits);
    ASSERT_EQ(mkfifo(edits.c_str(), 0600), 0);
    std::thread changer([&, original = original, script = script] {
      const int fd = open(edits.c_str(), O_WRONLY); // once matvisu reads the edits
      // Of the same size: only its time of change tells.
      std::string text = ReadFile(original);
      text[text.find("HEADER")] = 'h';
      std::ofstream(original, std::ios::binary | std::ios::trunc) << text;
      EXPECT_EQ(write(fd, script.data(), script.size()),
                static_cast<ssize_t>(script.size()));
      close(fd);
    });
    const std::string step = _Directory + "/edited.step";
    const Outcome run = RunMatvisu({"apply", "-o", step, original, edits});
    changer.join();
    EXPECT_EQ(run.status, 2) << original;
    EXPECT_EQ(run.err,
              original + ": the file changed since it was read; nothing written\n");
    EXPECT_FALSE(std::filesystem::exists(step));
  }
}

// A styled item the edit replaces that an entity of another kind refers to
// (here a layer's assignment) leaves the save to Open CASCADE's writer,
// with the reason; the file's other entities are not edited around it.
TEST_F(MatvisuStepTextEdit, StylingThatOtherEntitiesReferToIsNotReplaced) {
  StepText text;
  const StepText::Product plate = text.Part("plate");
  const int styled = text.Colour(plate.item, {0.5, 0.25, 0.125});
  const int layer = text.Entity("PRESENTATION_LAYER_ASSIGNMENT('colours','',(#" +
                                std::to_string(styled) + "))");
  const std::string original = Write("layered.step", text.Text());
  const std::string edits = Write("edits.txt", "core plate \"#123456\"\n");
  const std::string step = _Directory + "/edited.step";
  const Outcome run = RunMatvisu({"apply", "-o", step, original, edits});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("written again by Open CASCADE's writer (entity #" +
                         std::to_string(layer) +
                         " (PRESENTATION_LAYER_ASSIGNMENT) refers to the styling #" +
                         std::to_string(styled) + " that the edits replace)"),
            std::string::npos)
      << run.err;
}

} // namespace
