// Random edit scripts on a STEP file the test writes, through the editor
// and the STEP writer, in this process: read back, every part and object
// occurrence of the written file shows the colour the edited tree gives it,
// as the updates keep that tree. Components carry colours of their own,
// one is hidden, faces carry colours, and one colour is in context.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include <XCAFApp_Application.hxx>

#include "MatvisuRun.h"
#include "RandomEdits.h"
#include "client/MaterialConnection.h"
#include "client/Reports.h"
#include "sample/StepFiles.h"
#include "step/StepReader.h"
#include "step/StepWriter.h"
#include "step/XcafModel.h"

namespace {

using namespace matvisu;
using namespace matvisutest;

constexpr std::size_t kScripts = 60;
constexpr std::size_t kMaxEdits = 6;

// Every name differs: the file numbers components of one name as it reads
// them, which an edit that removes one renumbers.
void BuildConnector(XcafBuilder &builder) {
  const TDF_Label pin = builder.Part("pin");
  builder.Colour(builder.Face(pin, 1), 0xd4af37);
  builder.Colour(builder.Face(pin, 2), 0xb87333);
  const TDF_Label body = builder.Part("body");
  builder.Colour(body, 0x202020);
  const TDF_Label latch = builder.Part("latch");
  const TDF_Label row = builder.Assembly("row");
  const TDF_Label first = builder.Add(row, pin, "pin 1");
  builder.Colour(first, 0xff0000);
  builder.Add(row, pin, "pin 2");
  builder.Colour(builder.Add(row, latch, "latch"), 0x00ff00);
  const TDF_Label top = builder.Assembly("connector");
  builder.Add(top, body, "body");
  const TDF_Label upper = builder.Add(top, row, "upper row");
  builder.Colour(builder.Add(top, row, "lower row"), 0x0000ff);
  const TDF_Label spare = builder.Add(top, pin, "spare pin");
  builder.Colour(spare, 0x808080);
  builder.Hide(spare);
  builder.ColourInContext({upper, first}, 0xffff00);
}

struct StepModel {
  Handle(TDocStd_Document) document;
  XcafModel xcaf;
  std::string error;

  bool Read(const std::string &fileName) {
    return ReadStepDocument(fileName, document, error) &&
           xcaf.Build(document, "connector", error);
  }
  ~StepModel() {
    if (!document.IsNull())
      XCAFApp_Application::GetApplication()->Close(document);
  }
};

std::string Hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
  return text;
}

// The colour each part and object occurrence shows, by path. A hidden one
// that shows none is written grey, which reads back as none.
std::map<std::string, std::string> PartColours(const MaterialTree &tree) {
  const Model &model = *tree.GetModel();
  std::map<std::string, std::string> colours;
  ForEachOccurrence(
      tree, {},
      [&](const InstancePath &path, const std::string &, const Resolved &resolved) {
        if (!model.references[model.ReferenceAt(path)].IsLeaf())
          return;
        const MaterialConnection *shown = MaterialConnection::From(resolved.shown.get());
        colours[model.PathText(path)] =
            shown ? Hex(model.materials[shown->Material()].rgb) : "-";
      });
  return colours;
}

// A covering on a son of the root, which no chain of two components holds,
// is written as its component's colour, under which the part's coloured
// faces keep theirs (docs/step.md): such scripts are not compared.
bool CoversFacesBelowTheRoot(const Model &model) {
  for (const Covering &covering : model.coverings)
    if (covering.path.size() == 1 &&
        model.HasSubObjects(model.ReferenceAt(covering.path)))
      return true;
  return false;
}

// What the file shows where the edited model has a face the file lacks: a
// face without colour of its own is no object of the file, but part of
// the rest of its part's faces.
std::string AsRead(const std::map<std::string, std::string> &read,
                   const std::string &path) {
  const auto found = read.find(path);
  if (found != read.end())
    return found->second;
  const auto rest = read.find(path.substr(0, path.rfind('/')) + "/other faces");
  return rest != read.end() ? rest->second : "missing";
}

TEST_F(MatvisuCommand, RandomEditsWrittenToStepShowWhatApplyTells) {
  XcafBuilder builder;
  BuildConnector(builder);
  const std::string file = _Directory + "/connector.step";
  const std::string written = _Directory + "/edited.step";
  ASSERT_TRUE(builder.Write(file));
  Random random(0x37a5);
  std::size_t checked = 0;
  for (std::size_t index = 0; index < kScripts; ++index) {
    StepModel original;
    ASSERT_TRUE(original.Read(file)) << original.error;
    ModelEditor editor;
    ASSERT_TRUE(SUCCEEDED(editor.Start(original.xcaf.GetModel())));
    std::string script;
    const std::string failed = ApplyRandomEdits(editor, random, kMaxEdits, script);
    ASSERT_EQ(failed, "") << script;
    if (CoversFacesBelowTheRoot(editor.Edited()))
      continue;
    std::string error;
    bool refused = false;
    if (!WriteEditedStep(original.document, original.xcaf, editor.Edited(),
                         StepSchema::AP214, written, error, refused)) {
      ASSERT_TRUE(refused) << error;
      continue; // an edit a STEP file cannot hold
    }
    StepModel back;
    ASSERT_TRUE(back.Read(written)) << back.error;
    MaterialTree built;
    ASSERT_TRUE(
        SUCCEEDED(built.Build(std::make_shared<const Model>(back.xcaf.GetModel()))));
    ++checked;
    const std::map<std::string, std::string> read = PartColours(built);
    for (const auto &[path, colour] : PartColours(editor.Tree()))
      EXPECT_EQ(AsRead(read, path), colour) << path << " after script " << index << ":\n"
                                            << script;
  }
  EXPECT_GT(checked, kScripts / 4);
}

} // namespace
