// End-to-end tests of the matvisu command: the built program is run as a
// user runs it, and its output, error line and exit status are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

const std::string kBundledModel = std::string(MATVISU_SOURCE_DIR) + "/cli/bicycle.json";

// A chain of references "d0" to "dLEVELS", one instance each: LEVELS deep.
std::string Chain(int levels) {
  std::string chain = R"({"root": "d0", "references": {)";
  for (int level = 0; level < levels; ++level)
    chain += "\"d" + std::to_string(level) + "\": {\"instances\": {\"x\": \"d" +
             std::to_string(level + 1) + "\"}}, ";
  return chain + "\"d" + std::to_string(levels) + "\": {}}}";
}

// The whole report on the bundled model, read line by line against
// bicycle.json when it was written; the bundled model and the file agree.
TEST_F(MatvisuCommand, ShowPrintsTheBundledModelAsExpected) {
  const std::string expected =
      ReadFile(std::string(MATVISU_TEST_DIR) + "/show-bicycle.txt");
  ASSERT_FALSE(expected.empty());
  for (const auto &arguments :
       {std::vector<std::string>{"show"},
        std::vector<std::string>{"show", "--no-color", kBundledModel}}) {
    const Outcome run = RunMatvisu(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
  }
}

// The bundled model written back by convert, and the written file read
// again, give the same report and the same file.
TEST_F(MatvisuCommand, ConvertWritesAModelThatGivesTheSameAnswers) {
  const std::string converted = _Directory + "/converted.json";
  ASSERT_EQ(RunMatvisu({"convert", kBundledModel, "--output", converted}).status, 0);
  EXPECT_EQ(RunMatvisu({"show", "--no-color", converted}).out,
            ReadFile(std::string(MATVISU_TEST_DIR) + "/show-bicycle.txt"));
  EXPECT_EQ(RunMatvisu({"convert", converted}).out, ReadFile(converted));
}

TEST_F(MatvisuCommand, ColourOnlyOnATerminalWithoutNoColor) {
  const std::string swatch = "\x1b[38;"; // 24-bit or 256 colours
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    bool coloured;
  };
  const Case cases[] = {
      {{"show"}, {}, true},
      {{"stack", kBundledModel, "rear wheel/tyre"}, {}, true},
      {{"show"}, {"NO_COLOR=1"}, false},
      {{"show"}, {"NO_COLOR="}, true}, // set but empty: not a request
      {{"show", "--no-color"}, {}, false},
      {{"show", "--format", "json"}, {}, false},
  };
  for (const Case &c : cases) {
    const std::string shown = RunOnTerminal(c.arguments, c.env);
    EXPECT_NE(shown.find("tyre"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(swatch) != std::string::npos, c.coloured)
        << c.arguments[0] << " " << c.arguments.back() << " "
        << (c.env.empty() ? "" : c.env[0]);
  }
  EXPECT_EQ(RunMatvisu({"show"}).out.find(swatch), std::string::npos); // not a terminal
}

TEST_F(MatvisuCommand, SwatchesUse256ColoursUnlessTheTerminalAnnouncesTrueColour) {
  const std::string file =
      Write("palette.json",
            R"({"root": "r", "materials": {"red": "#ff0000", "grey": "#808080",
          "blue paint": "#1f5fbf", "white": "#ffffff"},
          "references": {"r": {"instances": {"a": "R", "b": "G", "c": "B", "d": "W"}},
                         "R": {"core": "red"}, "G": {"core": "grey"},
                         "B": {"core": "blue paint"}, "W": {"core": "white"}}})");
  const std::vector<std::string> palette256 = {"\x1b[38;5;196m", "\x1b[38;5;244m",
                                               "\x1b[38;5;25m", "\x1b[38;5;231m"};
  const std::vector<std::string> trueColour = {
      "\x1b[38;2;255;0;0m", "\x1b[38;2;128;128;128m", "\x1b[38;2;31;95;191m",
      "\x1b[38;2;255;255;255m"};
  struct Case {
    std::vector<std::string> env;
    const std::vector<std::string> &swatches;
    const char *other; // the form that must not appear
  };
  const Case cases[] = {
      {{}, palette256, "\x1b[38;2;"},
      {{"COLORTERM=truecolor"}, trueColour, "\x1b[38;5;"},
      {{"COLORTERM=24bit"}, trueColour, "\x1b[38;5;"},
      {{"COLORTERM=yes"}, palette256, "\x1b[38;2;"},
  };
  for (const Case &c : cases) {
    const std::string shown = RunOnTerminal({"show", file}, c.env);
    const std::string env = c.env.empty() ? "no COLORTERM" : c.env[0];
    for (const std::string &swatch : c.swatches)
      EXPECT_NE(shown.find(swatch + "\u2588\u2588\x1b[0m "), std::string::npos)
          << env << ": " << swatch.substr(1);
    EXPECT_EQ(shown.find(c.other), std::string::npos) << env;
  }
}

// A part whose faces carry materials shows them on its folded line: the
// most used one and how many others in MATERIAL, each after its swatch in
// the summary, and the columns measured with the swatches.
TEST_F(MatvisuCommand, AFoldedPartShowsItsFacesMaterialsWithSwatches) {
  const std::string file = Write("chip.json", R"({
    "root": "board", "materials": {"red": "#ff0000", "blue": "#0000ff"},
    "references": {"board": {"instances": {"chip": "chip"}},
      "chip": {"instances": {"face 1": "f1", "face 2": "f2", "face 3": "f3",
                             "other faces": "rest"}},
      "f1": {"kind": "face", "core": "blue"}, "f2": {"kind": "face", "core": "red"},
      "f3": {"kind": "face", "core": "red"}, "rest": {"kind": "rest"}}})");
  const std::string plain = RunMatvisu({"show", file}).out;
  EXPECT_EQ(
      plain.substr(0, plain.find("\n\n") + 1),
      "OCCURRENCE  REFERENCE  MATERIAL  WHY\n"
      "board                  -\n"
      "\u2514\u2500 chip                red +2    red on 2 faces, - on the rest, blue "
      "on 1 face\n");
  const std::string red = "\x1b[38;2;255;0;0m\u2588\u2588\x1b[0m ";
  const std::string blue = "\x1b[38;2;0;0;255m\u2588\u2588\x1b[0m ";
  const std::string coloured = RunOnTerminal({"show", file}, {"COLORTERM=truecolor"});
  EXPECT_NE(coloured.find("OCCURRENCE  REFERENCE  MATERIAL   WHY"), std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\u2514\u2500 chip                " + red + "red +2  " + red +
                          "red on 2 faces, - on the rest, " + blue + "blue on 1 face"),
            std::string::npos)
      << coloured;
}

// Each kind of bad model gets exactly one line naming the file, status 2,
// and nothing on stdout, whichever verb reads it.
TEST_F(MatvisuCommand, BadModelsAreRefusedWithOneLine) {
  struct Case {
    const char *name;
    std::string text;
    std::string error;
  };
  // A chain of 25 assemblies of two instances each: 2^25 occurrences.
  std::string huge = R"({"root": "r0", "references": {)";
  for (int level = 0; level < 25; ++level)
    huge += "\"r" + std::to_string(level) + "\": {\"instances\": {\"a\": \"r" +
            std::to_string(level + 1) + "\", \"b\": \"r" + std::to_string(level + 1) +
            "\"}}, ";
  huge += R"("r25": {}}})";
  const std::string deep = Chain(300);
  // An object too wide to be searched key by key, its duplicate on line 3.
  std::string wideDuplicate = R"({"root": "a", "references": {"a": {"instances": {)";
  for (int instance = 0; instance < 40; ++instance)
    wideDuplicate += "\"x" + std::to_string(instance) + "\": \"b\", ";
  wideDuplicate += "\n\n \"x7\": \"b\"}}, \"b\": {}}}";
  const std::string materials = R"("materials": {"gold": "#ffd700"}, )";
  const std::string small = R"({"root": "a", "references": {"a": {}}})";
  const std::string longName(3000, 'n');
  const std::string cutName = std::string(80, 'n') + "...";
  const std::string twoLevels =
      R"("root": "a", "references": {"a": {"instances": {"x": "b"}}, "b": {}})";
  const Case cases[] = {
      {"malformed.json", "{\"root\": \"a\",\n  \"references\": {\"a\": {},}}",
       "malformed JSON at line 2, column 26: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {"empty.json", "",
       "malformed JSON at line 1, column 1: syntax error while parsing value - "
       "unexpected "
       "end of input; expected '[', '{', or a literal"},
      {"root.json", R"({"root": "b", "references": {"a": {}}})",
       "root: unknown reference \"b\""},
      {"instance.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": "b"}}}})",
       "reference \"a\", instance \"x\": unknown reference \"b\""},
      {"core.json", R"({"root": "a", "references": {"a": {"core": "gold"}}})",
       "reference \"a\", core: unknown material \"gold\""},
      {"covering-material.json",
       "{" + materials + twoLevels +
           R"(, "coverings": [{"path": "x", "material": "tin"}]})",
       "covering 1, material: unknown material \"tin\""},
      {"covering-path.json",
       "{" + materials + twoLevels +
           R"(, "coverings": [{"path": "x", "material": "gold"},
                              {"path": "x/y", "material": "gold"}]})",
       "covering 2, path \"x/y\": no instance \"y\" in reference \"b\""},
      {"covering-root.json",
       "{" + materials + twoLevels +
           R"(, "coverings": [{"path": "/", "material": "gold"}]})",
       "covering 1: the path names the root, which takes a core instead"},
      {"self.json", R"({"root": "a", "references": {"a": {"instances": {"x": "a"}}}})",
       "reference \"a\" contains itself: a > a"},
      {"chain.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": "b"}},
           "b": {"instances": {"y": "c", "z": "d"}}, "c": {}, "d": {"instances": {"w": "b"}}}})",
       "reference \"b\" contains itself: b > d > b"},
      {"unused-cycle.json",
       R"({"root": "a", "references": {"a": {}, "u": {"instances": {"x": "v"}},
           "v": {"instances": {"y": "u"}}}})",
       "reference \"u\" contains itself: u > v > u"},
      {"duplicate.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": "b", "x": "b"}}, "b": {}}})",
       "duplicate key \"x\" in one object at line 1, column 62"},
      {"misspelt.json", R"({"root": "a", "references": {"a": {"cores": "gold"}}})",
       "reference \"a\": unknown key \"cores\" (expected kind, core, instances, "
       "aliases)"},
      {"colour.json", R"({"root": "a", "materials": {"gold": "gold"}, "references": {}})",
       "material \"gold\" must be a colour \"#rrggbb\""},
      {"slash.json", R"({"root": "a", "references": {"a": {"instances": {"x/y": "a"}}}})",
       "reference \"a\": instance name \"x/y\" must be non-empty and without '/'"},
      {"instance-core.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": {"reference": "b",
           "core": "tin"}}}, "b": {}}})",
       "reference \"a\", instance \"x\", core: unknown material \"tin\""},
      {"instance-hidden.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": {"reference": "b",
           "hidden": "yes"}}}, "b": {}}})",
       "reference \"a\", instance \"x\": \"hidden\" must be true or false"},
      {"instance-key.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": {"ref": "b"}}}, "b": {}}})",
       "reference \"a\", instance \"x\": unknown key \"ref\" (expected reference, core, "
       "hidden)"},
      {"kind.json", R"({"root": "a", "references": {"a": {"kind": "facet"}}})",
       "reference \"a\": \"kind\" must be one of compound, compsolid, solid, shell, "
       "face, wire, edge, vertex, rest"},
      {"kind-instances.json",
       R"({"root": "a", "references": {"a": {"kind": "face", "instances": {"x": "b"}},
           "b": {}}})",
       "reference \"a\": a face is a piece of a part and has no instances"},
      {"kind-mixed.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": "b", "y": "c"}},
           "b": {"kind": "face"}, "c": {}}})",
       "reference \"a\": instance \"x\" is a face, so \"y\" must be a piece of the "
       "part too"},
      {"alias-taken.json",
       R"({"root": "a", "references": {"a": {"instances": {"x": "b"}},
           "b": {"aliases": ["a"]}}})",
       "reference \"b\": alias \"a\" names another reference, or is given twice"},
      {"alias-twice.json",
       R"({"root": "a", "references": {"a": {"aliases": ["c"], "instances": {"x": "b"}},
           "b": {"aliases": ["c"]}}})",
       "reference \"b\": alias \"c\" names another reference, or is given twice"},
      {"alias-empty.json", R"({"root": "a", "references": {"a": {"aliases": [""]}}})",
       "reference \"a\": an alias must be a non-empty name"},
#ifndef MATVISU_HAVE_STEP
      {"model.step", "ISO-10303-21;\n",
       "a STEP file, and this matvisu was built without Open CASCADE"},
#endif
      {"huge.json", huge, "the model has more than 16777216 occurrences"},
      {"deep.json", deep, "the model is deeper than 256 levels"},
      // What the parser or the standard library raises ends the same way.
      {"overflow.json",
       R"({"root": "a", "materials": {"x": "#000000"}, "references": {"a": {"core": 1e400}}})",
       "number out of range at line 1, column 79: 1e400"},
      {"overflow-unknown.json", "{\"root\": \"a\",\n \"note\": [1, -1e309]}",
       "number out of range at line 2, column 19: -1e309"},
      {"nesting.json",
       "{\"note\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nesting deeper than 64 levels at line 1, column 73"},
      {"utf8.json", "{\"root\": \"caf\xc3\"}",
       "malformed JSON at line 1, column 15: syntax error while parsing value - invalid "
       // The byte that is not UTF-8 is written out in the error line.
       "string: ill-formed UTF-8 byte; last read: '\"caf\\xc3\"'"},
      {"wide-duplicate.json", wideDuplicate,
       "duplicate key \"x7\" in one object at line 3, column 5"},
      // The text ends where the file ends: a NUL byte is no end.
      {"nul-after.json", small + std::string("\0 garbage {[", 12),
       "malformed JSON at line 1, column 39: a NUL byte, which no JSON text holds"},
      {"space-after.json", small + " garbage {[",
       "malformed JSON at line 1, column 40: syntax error while parsing value - invalid "
       "literal; last read: '\"a\": {}}} g'; expected end of input"},
      {"nul-in-string.json", std::string("{\"root\": \"a\0\"}", 14),
       "malformed JSON at line 1, column 12: a NUL byte, which no JSON text holds"},
      // Runs of blanks, and blanks in a string with an escaped quote and
      // backslash, before the error: its position counts every character.
      {"blank-runs.json", "\n\n  \t\n   {\"root\":\n\n     \"a\\\"  \\\\\" tru   }",
       "malformed JSON at line 6, column 19: syntax error while parsing object - invalid "
       "literal; last read: '\"a\\\\\"  \\\\\\\\\" tru '; expected '}'"},
      // Text of the file quoted in the line is cut, however long; the
      // parser's quote of what it read starts with the quote mark.
      {"long-name.json", R"({"root": ")" + longName + R"(", "references": {}})",
       "root: unknown reference \"" + cutName + "\""},
      {"long-string.json", R"({"root": [ ")" + longName + "\" x",
       "malformed JSON at line 1, column 3015: syntax error while parsing array - "
       "invalid literal; last read: '\"" +
           std::string(79, 'n') + "...'; expected ']'"},
  };
  for (const Case &c : cases) {
    const std::string fileName = Write(c.name, c.text);
    for (const auto &arguments : {std::vector<std::string>{"show", fileName},
                                  std::vector<std::string>{"bare", fileName},
                                  std::vector<std::string>{"stack", fileName, "/"}}) {
      const Outcome run = RunMatvisu(arguments);
      EXPECT_EQ(run.status, 2) << c.name;
      EXPECT_EQ(run.out, "") << c.name;
      EXPECT_EQ(run.err, fileName + ": " + c.error + "\n") << arguments[0];
    }
  }
  const std::string missing = _Directory + "/missing.json";
  EXPECT_EQ(RunMatvisu({"show", missing}).err,
            missing + ": cannot read: No such file or directory\n");
  EXPECT_EQ(RunMatvisu({"show", _Directory}).err,
            _Directory + ": cannot read: Is a directory\n");
}

// A model file is read up to a limit, checked before reading when the file
// tells its size and as it is read otherwise (here a pipe on stdin).
TEST_F(MatvisuCommand, ModelFilesAreReadUpToALimit) {
  const std::string model = ReadFile(kBundledModel) + std::string(1000, ' ');
  const std::string file = Write("model.json", model);
  const std::string size = std::to_string(model.size());
  const std::string below = std::to_string(model.size() - 1);
  auto tooLarge = [](const std::string &name, const std::string &limit) {
    return name + ": the file is larger than " + limit +
           " bytes, the limit (see --max-size)\n";
  };
  // Sparse: sized past the default limit, or just at it, with no byte of JSON.
  const std::string huge = Write("huge.json", "");
  const std::string atDefault = Write("at-default.json", "");
  ASSERT_EQ(truncate(huge.c_str(), (1ll << 30) + 1), 0);
  ASSERT_EQ(truncate(atDefault.c_str(), 1ll << 30), 0);
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    bool piped;        // the model comes through a pipe on stdin
    std::string error; // "" for a report
  };
  const Case cases[] = {
      {"at the limit", {"show", "--max-size", size, file}, false, ""},
      {"a byte past it",
       {"bare", "--max-size=" + below, file},
       false,
       tooLarge(file, below)},
      {"piped, at the limit", {"show", "--max-size", size, "/dev/stdin"}, true, ""},
      {"piped, a byte past it",
       {"show", "--max-size", below, "/dev/stdin"},
       true,
       tooLarge("/dev/stdin", below)},
      {"as -, a byte past it",
       {"show", "--max-size", below, "-"},
       true,
       tooLarge("stdin", below)},
      {"far below the default", {"stack", file, "/"}, false, ""},
      {"in K", {"show", "--max-size", "1K", file}, false, tooLarge(file, "1024")},
      {"in G", {"show", "--max-size", "1G", file}, false, ""},
      {"past the default, refused unread",
       {"show", huge},
       false,
       tooLarge(huge, "1073741824")},
      {"at the default, read",
       {"show", atDefault},
       false,
       atDefault + ": malformed JSON at line 1, column 1: a NUL byte, which no JSON text "
                   "holds\n"},
  };
  for (const Case &c : cases) {
    int input[2] = {-1, -1};
    if (c.piped) { // smaller than a pipe's buffer: written at once
      ASSERT_EQ(pipe(input), 0);
      ASSERT_EQ(write(input[1], model.data(), model.size()),
                static_cast<ssize_t>(model.size()));
      close(input[1]);
    }
    const Outcome run = RunMatvisu(c.arguments, {}, -1, -1, input[0]);
    if (c.piped)
      close(input[0]);
    EXPECT_EQ(run.err, c.error) << c.name;
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 2) << c.name;
    EXPECT_EQ(run.out.empty(), !c.error.empty()) << c.name;
  }

  // A file that never ends stops at once: its first byte is no JSON.
  const Outcome zeros = RunMatvisu({"show", "/dev/zero"});
  EXPECT_EQ(zeros.status, 2);
  EXPECT_EQ(std::count(zeros.err.begin(), zeros.err.end(), '\n'), 1) << zeros.err;
  EXPECT_EQ(zeros.err.rfind("/dev/zero: malformed JSON at line 1, column 1", 0), 0u)
      << zeros.err;
}

// A model exactly at the depth limit loads; one level more is refused.
TEST_F(MatvisuCommand, TheDepthLimitIsTheDeepestModelLoaded) {
  const Outcome atLimit = RunMatvisu({"bare", Write("at.json", Chain(256))});
  EXPECT_EQ(atLimit.status, 0) << atLimit.err;
  EXPECT_EQ(atLimit.err, "");
  const std::string past = Write("past.json", Chain(257));
  EXPECT_EQ(RunMatvisu({"bare", past}).err,
            past + ": the model is deeper than 256 levels\n");
}

// Blanks cost no memory while a model is read: a model after far more
// spaces than it holds takes hardly more than the model alone. The file is
// written a piece at a time: a child's peak counts its parent's until it
// runs the command.
TEST_F(MatvisuCommand, BlanksAreNotKeptWhileAModelIsRead) {
  const std::string model = ReadFile(kBundledModel);
  const std::string alone = Write("model.json", model);
  const std::string padded = Write("padded.json", "");
  const std::string piece(std::size_t{1} << 20, ' ');
  constexpr std::size_t kPieces = 256;
  {
    std::ofstream file(padded, std::ios::binary);
    for (std::size_t count = 0; count < kPieces; ++count)
      file << piece;
    file << model;
    ASSERT_TRUE(file.flush());
  }
  auto peakOfChildren = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  };
  ASSERT_EQ(RunMatvisu({"bare", alone}).status, 0);
  const std::size_t peakAlone = peakOfChildren();
  const Outcome run = RunMatvisu({"bare", padded});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(peakOfChildren(), peakAlone + kPieces * piece.size() / 4);
}

// The progress line is asked to show at once; it still shows only on a
// terminal, for text reports, and not with --quiet.
TEST_F(MatvisuCommand, ProgressShowsOnlyOnATerminal) {
  const std::vector<std::string> atOnce{"MATVISU_PROGRESS_DELAY_MS=0"};
  const std::string stack = "drivetrain/right pedal/axle";
  for (const auto &arguments :
       {std::vector<std::string>{"show", kBundledModel},
        std::vector<std::string>{"bare", kBundledModel},
        std::vector<std::string>{"stack", kBundledModel, stack}}) {
    const Outcome run = RunMatvisu(arguments, atOnce);
    EXPECT_EQ(run.status, 0) << arguments[0];
    EXPECT_EQ(run.err, "") << arguments[0];
    const std::string shown = RunOnTerminal(arguments, atOnce, true);
    EXPECT_NE(shown.find("\rloading " + kBundledModel + ": "), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\rbuilding the tree: "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown; // erased at the end
  }
  EXPECT_NE(RunOnTerminal({"show", kBundledModel}, atOnce, true).find("\rreporting: "),
            std::string::npos);
  EXPECT_EQ(RunOnTerminal({"show", "--quiet", kBundledModel}, atOnce, true), "");
  EXPECT_EQ(RunOnTerminal({"show", "--format", "json", kBundledModel}, atOnce, true), "");
  // Steps shorter than the delay draw nothing: an hour, so that no load of
  // the machine makes one longer.
  EXPECT_EQ(
      RunOnTerminal({"show", kBundledModel}, {"MATVISU_PROGRESS_DELAY_MS=3600000"}, true),
      "");
}

// An instance's own core replaces its reference's on its occurrences, and
// uses its material; a hidden instance is marked, with everything below it,
// and resolved as any.
TEST_F(MatvisuCommand, InstancesMayCarryACoreAndBeHidden) {
  const std::string fileName = Write("instances.json", R"({
    "root": "a", "materials": {"red": "#ff0000", "blue": "#0000ff"},
    "references": {
      "a": {"instances": {"x": {"reference": "b", "core": "blue"},
                          "y": {"reference": "b", "hidden": true}}},
      "b": {"core": "red", "instances": {"z": "c"}}, "c": {}}})");
  const Outcome run = RunMatvisu({"show", "--no-color", fileName});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find("\n\n") + 1),
            "OCCURRENCE        REFERENCE  MATERIAL  WHY\n"
            "a                            -\n"
            "├─ x              b          blue      ◉ own core\n"
            "│  └─ z           c          blue      ↑ own core of x\n"
            "└─ y (hidden)     b          red       ● core\n"
            "   └─ z (hidden)  c          red       ↑ core of y\n");
  const Json stack =
      Json::parse(RunMatvisu({"stack", "--format", "json", fileName, "x"}).out);
  EXPECT_EQ(stack["shown"]["instance"], Json({{"of", "a"}, {"name", "x"}}));
  EXPECT_EQ(RunMatvisu({"check", fileName}).out, "No warning.\n"); // blue is used
}

#ifdef MATVISU_HAVE_STEP
// Open CASCADE's libraries come with the command's module, which only a STEP
// file opens (one that the reader refuses will do): every verb on a JSON
// model starts without them. The loader's own trace tells what it loads.
TEST_F(MatvisuCommand, OnlyAStepFileLoadsOpenCascade) {
  const std::string step = Write("header-only.step", "ISO-10303-21;\n");
  const std::string edits = Write("edits.txt", "");
  const struct {
    std::vector<std::string> arguments;
    bool loadsOpenCascade;
  } cases[] = {
      {{"show"}, false},
      {{"show", "--format", "json", kBundledModel}, false},
      {{"bare", kBundledModel}, false},
      {{"check", kBundledModel}, false},
      {{"diff", kBundledModel, kBundledModel}, false},
      {{"apply", kBundledModel, edits}, false},
      {{"convert", kBundledModel}, false},
      {{"export", kBundledModel, "-o", _Directory + "/bicycle.glb"}, false},
      {{"show", step}, true},
  };
  for (const auto &[arguments, loadsOpenCascade] : cases) {
    const Outcome run = RunMatvisu(arguments, {"LD_DEBUG=files"});
    EXPECT_EQ(run.err.find("matvisu-occt.so") != std::string::npos, loadsOpenCascade)
        << arguments[0] << " " << arguments.back();
    EXPECT_EQ(run.err.find("libTKernel") != std::string::npos, loadsOpenCascade)
        << arguments[0] << " " << arguments.back();
  }
}
#endif

// The instance's core alone reaches these occurrences: nothing else, on the
// reference or below it, carries a material.
TEST_F(MatvisuCommand, AnInstanceCoreReachesReferencesThatCarryNoMaterial) {
  const std::string fileName = Write("lone-instance-cores.json", R"({
    "root": "a", "materials": {"blue": "#0000ff", "tin": "#aaaaaa"},
    "references": {
      "a": {"instances": {"part": {"reference": "c", "core": "blue"}, "bare": "c",
                          "group": {"reference": "g", "core": "tin"}}},
      "g": {"instances": {"inner": "h"}}, "h": {"instances": {"leaf": "c"}},
      "c": {}}})");
  const Outcome run = RunMatvisu({"show", "--format", "tsv", fileName});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "path\tmaterial\tcolour\twhy\n"
                     "/\t-\t-\t\n"
                     "part\tblue\t#0000ff\t◉ own core\n"
                     "bare\t-\t-\t\n"
                     "group\ttin\t#aaaaaa\t◉ own core\n"
                     "group/inner\ttin\t#aaaaaa\t↑ own core of group\n"
                     "group/inner/leaf\ttin\t#aaaaaa\t↑ own core of group\n");
}

TEST_F(MatvisuCommand, UsageErrorsGetOneLineAndStatusTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"paint"},
      {"show", "--colour"},
      {"show", "--format"},
      {"show", "--format", "xml"},
      {"show", kBundledModel, "extra"},
      {"show", kBundledModel, "/", "extra"},
      {"show", "--depth", "99999999999999999999"},
      {"stack", kBundledModel},
      {"stack", kBundledModel, "rear wheel/spare"},
      {"bare"},
      {"generate", "--depth", "three"},
      {"generate", "--density", "1.5"},
      {"generate", "--seed", "-1"},
      {"generate", "--seed", "4294967296"},
      {"generate", "--density", ""},
      {"generate", "--depth", "30", "--fanout", "2"},
      {"generate", "--no-color"},
      {"show", "--max-size", "big"},
      {"show", "--max-size", "99999999999G", kBundledModel},
      {"generate", "--quiet"},
      // Repeated or contradictory options: the command does not guess.
      {"show", "--format", "json", "--format", "text"},
      {"show", "--format=json", "--format=json"},
      {"show", "--no-color", "--no-color"},
      {"generate", "--depth", "2", "--depth", "3"},
      {"show", "--bare", "--material", "steel"},
      {"bare", "--format", "tsv", kBundledModel},
      {"show", "--bare=yes"},
      {"check"},
      {"diff", kBundledModel},
      {"diff", "-", "-"},
      {"help", "paint"},
      {"help", "show", "stack"},
      {"--version", "show"},
  };
  for (const auto &arguments : cases) {
    const Outcome run = RunMatvisu(arguments);
    const std::string shown = arguments.empty() ? "(none)" : arguments.back();
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("matvisu", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(
      RunMatvisu({"stack", kBundledModel, "rear wheel/spare"}).err,
      "matvisu stack: PATH \"rear wheel/spare\": no instance \"spare\" in reference "
      "\"wheel\"\n");
  // After "--", what looks like an option is an operand.
  EXPECT_EQ(RunMatvisu({"show", kBundledModel, "--", "--bare"}).err,
            "matvisu show: PATH \"--bare\": no instance \"--bare\" in reference "
            "\"bicycle\"\n");
}

// An output that cannot be written fails the command, with status 1, or 2
// for check and diff, whose 1 tells what they found.
TEST_F(MatvisuCommand, AnOutputThatCannotBeWrittenFails) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"show", kBundledModel}, 1},
      {{"check", kBundledModel}, 2},
      {{"diff", kBundledModel,
        Write("other.json", R"({"root": "r", "references": {"r": {}}})")},
       2},
  };
  for (const auto &[arguments, status] : cases) {
    const Outcome run = RunMatvisu(arguments, {}, full);
    EXPECT_EQ(run.status, status) << arguments[0];
    EXPECT_EQ(run.err, "matvisu: cannot write the output\n") << arguments[0];
  }
  close(full);
}

// Names as CAD systems give them: one that starts with '-' is a PATH after
// -- or behind a leading '/', and without either the error says so; an
// option-like word gets no such hint.
TEST_F(MatvisuCommand, APathThatStartsWithADashGoesAfterTheOptions) {
  const std::string fileName = Write("rotor.json", R"({
    "root": "top", "materials": {"red": "#ff0000"},
    "references": {"top": {"instances": {"-> Rotor Assembly": "rotor"}},
                   "rotor": {"core": "red"}}})");
  for (const auto &arguments :
       {std::vector<std::string>{"stack", fileName, "--", "-> Rotor Assembly"},
        std::vector<std::string>{"stack", "--", fileName, "-> Rotor Assembly"},
        std::vector<std::string>{"stack", fileName, "/-> Rotor Assembly"}}) {
    const Outcome run = RunMatvisu(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("red"), std::string::npos) << run.out;
  }
  struct Refused {
    std::string argument;
    std::string error;
  };
  const Refused refused[] = {
      {"-> Rotor Assembly",
       "unknown option \"-> Rotor Assembly\" (after -- every argument is a path)"},
      {"-5", "unknown option \"-5\""},
      {"--colour", "unknown option \"--colour\""},
      {"-x", "unknown option \"-x\""},
  };
  for (const Refused &option : refused)
    EXPECT_EQ(RunMatvisu({"stack", fileName, option.argument}).err,
              "matvisu stack: " + option.error + " (see matvisu stack --help)\n");
  EXPECT_NE(RunMatvisu({"--help"}).out.find("After --, every"), std::string::npos);
  EXPECT_NE(RunMatvisu({"stack", "--help"}).out.find("goes after --"), std::string::npos);
}

// A hidden occurrence is found by its name as show prints it, with its
// mark, or without; a mark on an occurrence that is not hidden finds
// nothing, and an instance really named so is found first.
TEST_F(MatvisuCommand, HiddenOccurrencesAreFoundAsShowPrintsThem) {
  const std::string fileName = Write("hidden.json", R"json({
    "root": "a", "materials": {"red": "#ff0000", "blue": "#0000ff"},
    "references": {
      "a": {"instances": {"Box1": "b", "Box2": {"reference": "b", "hidden": true},
                          "Box3 (hidden)": "c"}},
      "b": {"core": "red", "instances": {"lid": "c"}}, "c": {"core": "blue"}}})json");
  const Outcome show = RunMatvisu({"show", "--no-color", fileName});
  ASSERT_NE(show.out.find("Box2 (hidden)"), std::string::npos) << show.out;
  ASSERT_NE(show.out.find("lid (hidden)"), std::string::npos) << show.out;
  struct Case {
    std::string path;
    std::string found; // the occurrence, as the stack names it; "" for none
  };
  const Case cases[] = {
      {"Box2 (hidden)", "Box2"},          {"Box2 (hidden)/lid (hidden)", "Box2/lid"},
      {"Box2/lid (hidden)", "Box2/lid"},  {"Box2 (hidden)/lid", "Box2/lid"},
      {"Box3 (hidden)", "Box3 (hidden)"}, {"Box1 (hidden)", ""},
      {"Box1/lid (hidden)", ""},
  };
  for (const Case &c : cases) {
    const Outcome run = RunMatvisu({"stack", "--format", "json", fileName, c.path});
    EXPECT_EQ(run.status, c.found.empty() ? 2 : 0) << c.path << ": " << run.err;
    if (!c.found.empty()) {
      EXPECT_EQ(Json::parse(run.out)["path"], c.found) << c.path;
    }
  }
  EXPECT_EQ(RunMatvisu({"stack", fileName, "Box1 (hidden)"}).err,
            "matvisu stack: PATH \"Box1 (hidden)\": no instance \"Box1 (hidden)\" in "
            "reference \"a\"\n");
  EXPECT_EQ(RunMatvisu({"show", "--format", "tsv", fileName, "Box2 (hidden)"}).status, 0);
}

TEST_F(MatvisuCommand, EveryVerbHasHelp) {
  for (const char *verb : {"show", "stack", "bare", "convert", "generate"}) {
    const Outcome run = RunMatvisu({verb, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string("Usage: matvisu ") + verb, 0), 0u) << run.out;
  }
  EXPECT_EQ(RunMatvisu({"--help"}).out.rfind("Usage: matvisu VERB", 0), 0u);
}

// What a script reads: the shown connection of occurrences that exercise
// each rule, parsed back.
TEST_F(MatvisuCommand, ShowJsonTellsWhatIsShownAndWhereItEnds) {
  const Outcome run = RunMatvisu({"show", "--format", "json"});
  ASSERT_EQ(run.status, 0);
  const Json report = Json::parse(run.out);
  EXPECT_EQ(report["root"], "bicycle");
  std::map<std::string, Json> byPath;
  for (const Json &occurrence : report["occurrences"])
    byPath[occurrence["path"]] = occurrence;
  EXPECT_EQ(byPath.size(), 36u);
  struct Expectation {
    const char *path;
    const char *material; // null: none shown
    const char *kind;
    const char *endsOn;
    std::size_t endingHere;
  };
  const Expectation expectations[] = {
      {"/", nullptr, nullptr, nullptr, 0},
      {"reflector", nullptr, nullptr, nullptr, 0},
      {"fork", "steel", "core", "fork", 1},
      {"handlebar/bell", "aluminium", "core", "handlebar", 0},
      {"front wheel/tyre", "black rubber", "core", "front wheel/tyre", 1},
      {"rear wheel/tyre", "red rubber", "covering", "rear wheel/tyre", 2},
      {"drivetrain/left pedal/body", "black plastic", "core", "drivetrain/left pedal", 0},
      {"drivetrain/right pedal/axle", "yellow", "covering", "drivetrain/right pedal", 2},
  };
  for (const Expectation &e : expectations) {
    const Json &occurrence = byPath[e.path];
    EXPECT_EQ(occurrence["ends_here"].size(), e.endingHere) << e.path;
    if (!e.material) {
      EXPECT_TRUE(occurrence["shown"].is_null()) << e.path;
      continue;
    }
    EXPECT_EQ(occurrence["shown"]["material"], e.material) << e.path;
    EXPECT_EQ(occurrence["shown"]["kind"], e.kind) << e.path;
    EXPECT_EQ(occurrence["shown"]["ends_on"], e.endsOn) << e.path;
  }
  EXPECT_EQ(byPath["drivetrain/right pedal/axle"]["kind"], "part");
  EXPECT_EQ(byPath["front wheel"]["reference"], "wheel");
}

// show writes each connection as stack does, though it makes most of its
// text once for many occurrences: here cores of references and of instances
// of the same reference, and coverings numbered as references are.
TEST_F(MatvisuCommand, ShowJsonWritesConnectionsAsStackDoes) {
  const std::string file = Write(
      "connections.json",
      R"({"root": "a", "materials": {"m": "#111111", "n": "#222222", "o": "#333333"},
        "references": {
          "a": {"core": "m", "instances": {"x": {"reference": "b", "core": "n"}, "y": "b",
                                           "z": {"reference": "b", "core": "o"}}},
          "b": {"core": "o", "instances": {"p": "c", "q": {"reference": "c", "core": "m"}}},
          "c": {"core": "n"}},
        "coverings": [{"path": "y", "material": "n"}, {"path": "x/p", "material": "o"},
                      {"path": "z/q", "material": "n"}]})");
  const Json show = Json::parse(RunMatvisu({"show", "--format", "json", file}).out);
  ASSERT_EQ(show["occurrences"].size(), 10u);
  for (const Json &occurrence : show["occurrences"]) {
    const std::string path = occurrence["path"];
    const Json stack =
        Json::parse(RunMatvisu({"stack", "--format", "json", file, path}).out);
    EXPECT_EQ(occurrence["shown"], stack["shown"]) << path;
    Json endingHere = Json::array();
    for (const Json &connection : stack["stack"])
      if (connection["ends_on"] == path)
        endingHere.push_back(connection);
    EXPECT_EQ(occurrence["ends_here"], endingHere) << path;
  }
}

TEST_F(MatvisuCommand, StackAndBareJson) {
  const Outcome stack = RunMatvisu(
      {"stack", "--format=json", kBundledModel, "drivetrain/right pedal/axle"});
  ASSERT_EQ(stack.status, 0);
  const Json report = Json::parse(stack.out);
  EXPECT_EQ(report["in_context"], Json({"bicycle", "drivetrain", "right pedal", "axle"}));
  EXPECT_EQ(report["kind"], "part");
  ASSERT_EQ(report["stack"].size(), 3u); // this covering, the one above, the core
  EXPECT_EQ(report["stack"][0]["material"], "chrome");
  EXPECT_EQ(report["stack"][1]["material"], "yellow");
  EXPECT_EQ(report["stack"][2]["kind"], "core");
  EXPECT_EQ(report["stack"][2]["reference"], "pedal axle");
  EXPECT_EQ(report["shown"], report["stack"][1]);

  const Json root =
      Json::parse(RunMatvisu({"stack", "--format", "json", kBundledModel, "/"}).out);
  EXPECT_EQ(root["kind"], "assembly");
  EXPECT_EQ(root["path"], "/");
  EXPECT_EQ(root["stack"], Json::array());
  EXPECT_TRUE(root["shown"].is_null());
  const Json bare =
      Json::parse(RunMatvisu({"bare", "--format", "json", kBundledModel}).out);
  EXPECT_EQ(bare["no_material"], Json({"/", "front wheel", "rear wheel", "saddle",
                                       "saddle/clamp", "reflector"}));
  EXPECT_EQ(bare["assemblies_with_nothing_else"], Json::array());
  EXPECT_EQ(bare["IsFullyMaterialized"], false);

  // An occurrence covered where no core reaches shows a material: of two
  // occurrences of the same reference, only the uncovered one is bare.
  const std::string covered = Write(
      "covered.json", R"({"root": "a", "materials": {"m": "#000000"}, "references": {
        "a": {"instances": {"x": "b", "y": "b"}}, "b": {"instances": {"p": "c"}}, "c": {}},
        "coverings": [{"path": "x", "material": "m"}]})");
  const Json coveredBare =
      Json::parse(RunMatvisu({"bare", "--format", "json", covered}).out);
  EXPECT_EQ(coveredBare["no_material"], Json({"/", "y", "y/p"}));
  EXPECT_EQ(coveredBare["assemblies_with_nothing_else"], Json({"y"}));
}

// Generated models load, have the announced size, and the density means
// what the help says at both ends.
TEST_F(MatvisuCommand, GeneratedModelsHaveTheAnnouncedShape) {
  const std::string file = _Directory + "/generated.json";
  auto generate = [&](const char *density, const char *seed) {
    const Outcome run = RunMatvisu({"generate", "--depth", "3", "--fanout", "3",
                                    "--density", density, "--seed", seed, "-o", file});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(file);
  };
  // The occurrences of the file's show report (a value: ranges over it are safe).
  auto occurrences = [&]() -> Json {
    return Json::parse(RunMatvisu({"show", "--format", "json", file}).out)["occurrences"];
  };

  const std::string half = generate("0.5", "7");
  EXPECT_EQ(generate("0.5", "7"), half);
  EXPECT_NE(generate("0.5", "8"), half);
  EXPECT_EQ(RunMatvisu({"generate", "--depth", "3", "--fanout", "3", "--density", "0.5",
                        "--seed", "7"})
                .out,
            half);
  generate("0.5", "7");
  EXPECT_EQ(occurrences().size(), 1u + 3 + 9 + 27);
  EXPECT_NE(generate("0.5", "4294967295"), half); // the largest seed

  generate("0", "1");
  for (const Json &occurrence : occurrences())
    EXPECT_TRUE(occurrence["shown"].is_null());
  const Json bare = Json::parse(RunMatvisu({"bare", "--format", "json", file}).out);
  EXPECT_EQ(bare["no_material"].size(), 1u + 3 + 9 + 27);
  EXPECT_EQ(bare["assemblies_with_nothing_else"].size(), 1u + 3 + 9);
  EXPECT_EQ(bare["assemblies_with_nothing_else"][0], "/");

  generate("1", "1"); // every occurrence covered: the first level's coverings win
  for (const Json &occurrence : occurrences()) {
    const std::string path = occurrence["path"];
    if (path == "/")
      continue;
    EXPECT_EQ(occurrence["shown"]["kind"], "covering") << path;
    EXPECT_EQ(occurrence["shown"]["ends_on"], path.substr(0, path.find('/'))) << path;
  }
}

} // namespace
