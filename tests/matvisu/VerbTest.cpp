// End-to-end tests of what each matvisu verb prints, one table of cases per
// verb; every expected output is written out in full.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MatvisuRun.h"

namespace {

using namespace matvisutest;
using Json = nlohmann::json;

// The path starts from a directory fixed at build time, so the tests do not depend on the
// directory they are run from.
const std::string kBicycle = std::string(MATVISU_SOURCE_DIR) + "/cli/bicycle.json";

// This follows the rows of a text table from show; the leading newline is the blank line between
// them. TSV and JSON output go without it, and so does a result with no rows. The uses wrap it in
// std::string because two character pointers cannot be joined with +.
const char *const kShowLegend =
    "\n"
    "\u25cf core      the material of a reference, on every occurrence of it\n"
    "\u25c9 own core  an instance's own core, on the occurrences of that instance:\n"
    "            it replaces the reference's core there\n"
    "\u25c6 covering  a material put on this one occurrence, in context\n"
    "\u2191 ... of X  the shown material ends on X, higher up\n"
    "over ...    other connections that end here, and lose\n"
    "The covering nearest the root wins; without one, the core nearest the "
    "occurrence.\n";

// The text report of bare ends with this; its JSON form has just the three values and no
// explanation.
const char *const kFullyMaterializedRule =
    "  (the library's rule: a node is fully materialised when it is decorated,\n"
    "  or when every son of its object has a node and each of those is fully\n"
    "  materialised; an undecorated node whose object has no sons counts as\n"
    "  fully materialised, though it shows no material)\n";

// A core on the root, and a covering on an assembly: "/" is both where the
// core ends and a PATH.
const char *const kRootCore =
    R"({"root": "r", "materials": {"gold": "#ffd700", "tin": "#aaaaaa"},
        "references": {"r": {"core": "gold", "instances": {"a": "p", "b": "q"}},
                       "p": {}, "q": {"instances": {"c": "p"}}},
        "coverings": [{"path": "b", "material": "tin"}]})";

// What one run must give. Most cases expect nothing on standard error, so err may be left out of
// the braces, and the empty default is then compared like any other value.
struct Expected {
  int status;
  std::string out;
  std::string err = "";
};

// Runs matvisu with the given standard input and compares status, output and errors in full. The
// checks are EXPECT, not ASSERT, so a wrong status does not hide the difference in the text, and a
// loop over cases goes on to the next one.
void ExpectRun(const std::vector<std::string> &arguments, const Expected &expected,
               const std::string &input = "") {
  const Outcome run = RunMatvisuWithInput(arguments, input);
  // The command as it would be typed, added to the failure messages because many cases share this
  // one place.
  std::string shown;
  for (const std::string &argument : arguments)
    shown += " " + argument;
  // The error text goes with the status, since it usually tells why a run ended with another one.
  EXPECT_EQ(run.status, expected.status) << shown << "\n" << run.err;
  EXPECT_EQ(run.out, expected.out) << shown;
  EXPECT_EQ(run.err, expected.err) << shown;
}

// ---- bare -------------------------------------------------------------

TEST_F(MatvisuCommand, BareListsWhatShowsNoMaterialAndTheLibraryAnswerApart) {
  // One model with both forms of the report: text is compared as printed, the last three members
  // as JSON.
  struct Case {
    const char *name;
    std::string model; // empty: the bundled bicycle
    std::string text;
    // A braced list of names becomes a JSON array. An empty list has to be written Json::array(),
    // because {} would give null, which does not equal [].
    Json noMaterial;
    Json assemblies;
    bool fullyMaterialized;
  };
  // The two lists answer different questions. In "nested", x is in both, as x/p and x/q show
  // nothing either, while the root is only in the first, as y shows gold. In "bicycle", saddle
  // shows nothing itself but has rails that do, so it is no assembly without material. In
  // "gilded", the root's core reaches a, which leaves both lists empty.
  const Case cases[] = {
      // A bare part as the root: nothing is shown, yet the library answers
      // yes, and the report must not make that read as a material.
      {"bolt",
       R"({"root": "bolt", "materials": {}, "references": {"bolt": {}}})",
       "Occurrences that show no material:\n"
       "  /\n"
       "Assemblies that hold nothing but occurrences without material:\n"
       "  (none)\n"
       "The library's IsFullyMaterialized at the root: yes\n",
       {"/"},
       Json::array(),
       true},
      {"box",
       R"({"root": "box", "references": {"box": {"instances": {"a": "p", "b": "p"}},
                                         "p": {}}})",
       "Occurrences that show no material:\n"
       "  /\n"
       "  a\n"
       "  b\n"
       "Assemblies that hold nothing but occurrences without material:\n"
       "  /\n"
       "The library's IsFullyMaterialized at the root: no\n",
       {"/", "a", "b"},
       {"/"},
       false},
      {"nested",
       R"({"root": "r", "materials": {"gold": "#ffd700"},
           "references": {"r": {"instances": {"x": "A", "y": "G"}},
                          "A": {"instances": {"p": "P", "q": "P"}}, "P": {},
                          "G": {"core": "gold"}}})",
       "Occurrences that show no material:\n"
       "  /\n"
       "  x\n"
       "  x/p\n"
       "  x/q\n"
       "Assemblies that hold nothing but occurrences without material:\n"
       "  x\n"
       "The library's IsFullyMaterialized at the root: no\n",
       {"/", "x", "x/p", "x/q"},
       {"x"},
       false},
      {"gilded",
       R"({"root": "r", "materials": {"gold": "#ffd700"},
           "references": {"r": {"core": "gold", "instances": {"a": "p"}}, "p": {}}})",
       "Occurrences that show no material:\n"
       "  (none)\n"
       "Assemblies that hold nothing but occurrences without material:\n"
       "  (none)\n"
       "The library's IsFullyMaterialized at the root: yes\n",
       Json::array(), Json::array(), true},
      {"bicycle",
       "",
       "Occurrences that show no material:\n"
       "  /\n"
       "  front wheel\n"
       "  rear wheel\n"
       "  saddle\n"
       "  saddle/clamp\n"
       "  reflector\n"
       "Assemblies that hold nothing but occurrences without material:\n"
       "  (none)\n"
       "The library's IsFullyMaterialized at the root: no\n",
       {"/", "front wheel", "rear wheel", "saddle", "saddle/clamp", "reflector"},
       Json::array(),
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name also names its file, so each written model keeps a file of its own.
    const std::string file =
        c.model.empty() ? kBicycle : Write(std::string(c.name) + ".json", c.model);
    // The rule is appended here, so the texts in the table end with the library's yes or no.
    ExpectRun({"bare", file}, {0, c.text + kFullyMaterializedRule});
    const Outcome json = RunMatvisu({"bare", "--format", "json", file});
    // A failed run is stopped here, because Json::parse throws on output that is not JSON.
    ASSERT_EQ(json.status, 0);
    // Comparing parsed values ignores spacing and the order of keys, but not the order of names
    // within an array.
    EXPECT_EQ(Json::parse(json.out),
              Json({{"no_material", c.noMaterial},
                    {"assemblies_with_nothing_else", c.assemblies},
                    {"IsFullyMaterialized", c.fullyMaterialized}}));
  }
}

// ---- the root, paths and "no material" ----------------------------------

TEST_F(MatvisuCommand, TheRootIsSpeltSlashInEveryReport) {
  // In this model r has core gold, and b has covering tin. So a takes gold from the root, while c,
  // below b, takes tin from b's covering.
  const std::string file = Write("root-core.json", kRootCore);
  // The tree's first row carries the root's own name, r; "/" appears where a path is meant, as in
  // "core of /".
  ExpectRun({"show", file},
            {0, "OCCURRENCE  REFERENCE  MATERIAL  WHY\n"
                "r                      gold      \u25cf core\n"
                "\u251c\u2500 a        p          gold      \u2191 core of /\n"
                "\u2514\u2500 b        q          tin       \u25c6 covering\n"
                "   \u2514\u2500 c     p          tin       \u2191 covering of b\n" +
                    std::string(kShowLegend)});
  // The occurrence line spells the way down by names, starting from r, and the end of the
  // connection by its path, "/".
  ExpectRun({"stack", file, "a"},
            {0, "occurrence  r > a (part, reference p)\n"
                "shown       gold (\u25cf core, of reference r, ends on /)\n"
                "stack       coverings from here up to the root, then the core:\n"
                "  1  \u25cf core  gold  of reference r, ends on /\n"});
  // TSV has a path column in place of the tree, so here the root's row starts with "/" as well.
  // Depth 1 keeps a and b and drops b/c.
  ExpectRun({"show", "--format", "tsv", "--depth", "1", file},
            {0, "path\tmaterial\tcolour\twhy\n"
                "/\tgold\t#ffd700\t\u25cf core\n"
                "a\tgold\t#ffd700\t\u2191 core of /\n"
                "b\ttin\t#aaaaaa\t\u25c6 covering\n"});
  // Index 0 is the root and index 1 is a, whose gold ends on the root and not on a itself.
  const Json show = Json::parse(RunMatvisu({"show", "--format", "json", file}).out);
  EXPECT_EQ(show["occurrences"][0]["path"], "/");
  EXPECT_EQ(show["occurrences"][1]["shown"]["ends_on"], "/");
  // The same "/" given as an argument must come back as the path in the answer.
  const Json stack =
      Json::parse(RunMatvisu({"stack", "--format", "json", file, "/"}).out);
  EXPECT_EQ(stack["path"], "/");
  EXPECT_EQ(stack["shown"]["ends_on"], "/");
}

// One leading and one trailing '/' are ignored; any other empty name is
// refused, as is a name the model lacks.
TEST_F(MatvisuCommand, PathsAreNormalisedOneWay) {
  const std::string file = Write("root-core.json", kRootCore);
  // A path as typed, and either the names it leads through or the reason it is refused.
  struct Case {
    const char *path;
    Json inContext; // null: refused
    const char *error;
  };
  // The names start with the root's: "/b/c/" loses a slash at each end and gives r, b, c, and both
  // "/" and "" give r alone. "//a" still has an empty name before a once its leading slash is
  // gone. "//" is refused too, although both its slashes stand at an end. "a/c" fails for another
  // reason: a is an instance of p, which has no instances.
  const Case cases[] = {
      {"a", {"r", "a"}, ""},
      {"/a", {"r", "a"}, ""},
      {"a/", {"r", "a"}, ""},
      {"/a/", {"r", "a"}, ""},
      {"b/c", {"r", "b", "c"}, ""},
      {"/b/c/", {"r", "b", "c"}, ""},
      {"/", {"r"}, ""},
      {"", {"r"}, ""},
      {"b//c", nullptr, "an empty instance name (two '/' in a row)"},
      {"//a", nullptr, "an empty instance name (two '/' in a row)"},
      {"//", nullptr, "an empty instance name (two '/' in a row)"},
      {"a/c", nullptr, "no instance \"c\" in reference \"p\""},
  };
  for (const Case &c : cases) {
    const Outcome run = RunMatvisu({"stack", "--format", "json", file, c.path});
    // A refused path ends with status 2 and prints no JSON, so the loop moves on before the
    // parsing below.
    if (c.inContext.is_null()) {
      EXPECT_EQ(run.status, 2) << c.path;
      // The message quotes the path as it was typed, with its outer slashes, not in its normalised
      // form.
      EXPECT_EQ(run.err,
                "matvisu stack: PATH \"" + std::string(c.path) + "\": " + c.error + "\n");
      continue;
    }
    // Stops the test before output that is not JSON reaches the parser, which would throw.
    ASSERT_EQ(run.status, 0) << c.path << ": " << run.err;
    EXPECT_EQ(Json::parse(run.out)["in_context"], c.inContext) << c.path;
  }
}

// Whether the tree has a node for the occurrence (the root) or not (a part
// that nothing reaches), no material reads the same.
TEST_F(MatvisuCommand, NoMaterialHasOneFormInStack) {
  // The covering ends on a, and neither r nor p has a core. The stack of a is therefore one
  // covering with no core after it, which changes the wording of the text's heading.
  const std::string coveredOnly = Write("covered-only.json",
                                        R"({"root": "r", "materials": {"tin": "#aaaaaa"},
                "references": {"r": {"instances": {"a": "p"}}, "p": {}},
                "coverings": [{"path": "a", "material": "tin"}]})");
  struct Case {
    std::string file;
    const char *path;
    std::string text;
    Json stack;
  };
  // Shared by the root and by saddle/clamp, so the two cases cannot drift apart in wording.
  const std::string none =
      "shown       -\n"
      "stack       none: no material connection reaches this occurrence\n";
  // Four pairs in braces make a JSON object. There is no "reference" key, which belongs to a core:
  // a covering is put on an occurrence.
  const Json tin = {
      {"kind", "covering"}, {"material", "tin"}, {"colour", "#aaaaaa"}, {"ends_on", "a"}};
  // Json::array is written out around tin so that the result is surely an array of one object;
  // braces around a single JSON value can also be taken as a copy of that value.
  const Case cases[] = {
      {kBicycle, "/", "occurrence  bicycle (assembly, reference bicycle)\n" + none,
       Json::array()},
      {kBicycle, "saddle/clamp",
       "occurrence  bicycle > saddle > clamp (part, reference clamp)\n" + none,
       Json::array()},
      {coveredOnly, "a",
       "occurrence  r > a (part, reference p)\n"
       "shown       tin (\u25c6 covering, ends on a)\n"
       "stack       coverings from here up to the root, and no core:\n"
       "  1  \u25c6 covering  tin  ends on a\n",
       Json::array({tin})},
  };
  for (const Case &c : cases) {
    ExpectRun({"stack", c.file, c.path}, {0, c.text});
    // The format is joined to its option with '=' here and is a separate argument in other tests;
    // both spellings must work.
    const Json json =
        Json::parse(RunMatvisu({"stack", "--format=json", c.file, c.path}).out);
    EXPECT_EQ(json["stack"], c.stack) << c.path;
    // With nothing in the stack, shown must be null, which is what Json() makes. Otherwise it must
    // equal the expected stack's last entry, here the single covering.
    EXPECT_EQ(json["shown"], c.stack.empty() ? Json() : c.stack.back()) << c.path;
  }
}

// ---- what a terminal is given -------------------------------------------

TEST_F(MatvisuCommand, ControlCharactersAreEscapedInTextAndExactInJson) {
  const std::string file =
      Write("controls.json",
            R"({"root": "top\nline", "materials": {"red\u001b[31m": "#ff0000"},
          "references": {"top\nline": {"instances": {"a\u0000b": "p\tq",
                                                     "back\\slash": "p\tq"}},
                         "p\tq": {"core": "red\u001b[31m"}}})");
  // Widths are counted on the escaped text. The widest first cell is the tree's 3 columns plus the
  // 11 of back\\slash, so 14, and the next column starts after two more spaces. A backslash is
  // doubled so that a name holding one cannot be mistaken for an escape.
  ExpectRun({"show", file},
            {0, "OCCURRENCE      REFERENCE  MATERIAL       WHY\n"
                "top\\nline                  -\n"
                "\u251c\u2500 a\\u0000b     p\\tq       red\\u001b[31m  \u25cf core\n"
                "\u2514\u2500 back\\\\slash  p\\tq       red\\u001b[31m  \u25cf core\n" +
                    std::string(kShowLegend)});
  // A tab or line break within a name would otherwise split a TSV row; escaping keeps one row for
  // each occurrence and four fields in it.
  ExpectRun({"show", "--format", "tsv", file},
            {0, "path\tmaterial\tcolour\twhy\n"
                "/\t-\t-\t\n"
                "a\\u0000b\tred\\u001b[31m\t#ff0000\t\u25cf core\n"
                "back\\\\slash\tred\\u001b[31m\t#ff0000\t\u25cf core\n"});
  // The argument holds one real backslash, which matches the name in the model; the doubling is
  // done on output alone.
  ExpectRun({"stack", file, "back\\slash"},
            {0, "occurrence  top\\nline > back\\\\slash (part, reference p\\tq)\n"
                "shown       red\\u001b[31m (\u25cf core, of reference p\\tq, ends on "
                "back\\\\slash)\n"
                "stack       coverings from here up to the root, then the core:\n"
                "  1  \u25cf core  red\\u001b[31m  of reference p\\tq, ends on "
                "back\\\\slash\n"});
  // Error messages are escaped as well, both the quoted PATH and the names taken from the model.
  ExpectRun({"stack", file, "no\x1b[2Jpe"},
            {2, "",
             "matvisu stack: PATH \"no\\u001b[2Jpe\": no instance \"no\\u001b[2Jpe\" in "
             "reference \"top\\nline\"\n"});
  // A byte that is not UTF-8, and the one-character form of a terminal's
  // control sequence introducer (U+009B).
  ExpectRun({"stack", file, "\xff\xc2\x9b"},
            {2, "",
             "matvisu stack: PATH \"\\xff\\u009b\": no instance \"\\xff\\u009b\" in "
             "reference \"top\\nline\"\n"});
  // CR as JSON writes it, and DEL.
  ExpectRun({"stack", file, "a\rb\x7f"},
            {2, "",
             "matvisu stack: PATH \"a\\rb\\u007f\": no instance \"a\\rb\\u007f\" in "
             "reference \"top\\nline\"\n"});
  // A long PATH is cut where it is quoted, after 80 characters, escaped.
  const std::string cut = std::string(79, 'z') + "\\u001b...\"";
  ExpectRun({"stack", file, std::string(79, 'z') + "\x1b" + std::string(5000, 'z')},
            {2, "",
             "matvisu stack: PATH \"" + cut + ": no instance \"" + cut +
                 " in reference \"top\\nline\"\n"});
  // JSON goes through its own escaping, so after parsing the names must be exactly those of the
  // model, with nothing escaped twice.
  const Json json = Json::parse(RunMatvisu({"show", "--format", "json", file}).out);
  EXPECT_EQ(json["root"], "top\nline");
  // The length has to be given: built from the pointer alone, the string would end at the NUL and
  // hold just "a".
  EXPECT_EQ(json["occurrences"][1]["path"], std::string("a\0b", 3));
  EXPECT_EQ(json["occurrences"][1]["shown"]["material"], "red\x1b[31m");
  EXPECT_EQ(json["occurrences"][2]["name"], "back\\slash");
  // A folded part's line: its WHY and its sub-objects' materials, escaped once.
  const std::string part =
      Write("part.json",
            R"({"root": "r", "materials": {"red\u001b[31m": "#ff0000"},
          "references": {"r": {"instances": {"a\tb": "g"}},
                         "g": {"core": "red\u001b[31m", "instances": {"p": "p"}},
                         "p": {"instances": {"face 1": "f"}}, "f": {"kind": "face"}}})");
  // The core of g shows on the occurrence a\tb. The part p inside it has no core, so its row reads
  // "core of a\tb", and its one face, folded into that row, adds the material and a count.
  // Escaping text that was already escaped would double the backslashes.
  const std::string shown = RunMatvisu({"show", part}).out;
  // The two spaces in front are the gap between columns, and the newline makes sure that nothing
  // follows the count.
  EXPECT_NE(shown.find("  \u2191 core of a\\tb; red\\u001b[31m on 1 face\n"),
            std::string::npos)
      << shown;
}

// Wide characters take two columns, combining marks none: here they are
// the widest cells of each column, so the padding of every row depends on
// their widths.
TEST_F(MatvisuCommand, ColumnsAlignByDisplayWidth) {
  const std::string file = Write(
      "wide.json",
      R"({"root": "root", "materials": {"金金金金金": "#ffd700", "e\u0301clat": "#ff0000"},
          "references": {"root": {"instances": {"中文字幕": "参考参考参考", "🚲🚲": "q",
                                                "e\u0301te\u0301": "参考参考参考"}},
                         "参考参考参考": {"core": "金金金金金"},
                         "q": {"core": "e\u0301clat"}}})");
  // The widths work out as 3 + 4 * 2 = 11 for the first column, 6 * 2 = 12 for the second and 5 *
  // 2 = 10 for the third, each followed by two spaces. The bicycles take 3 + 2 * 2 = 7 and get 4
  // more to reach 11. Counting bytes or characters would shift the columns.
  ExpectRun(
      {"show", file},
      {0, "OCCURRENCE   REFERENCE     MATERIAL    WHY\n"
          "root                       -\n"
          "\u251c\u2500 中文字幕  参考参考参考  金金金金金  \u25cf core\n"
          "\u251c\u2500 🚲🚲      q             e\u0301clat       \u25cf core\n"
          "\u2514\u2500 e\u0301te\u0301       参考参考参考  金金金金金  \u25cf core\n" +
              std::string(kShowLegend)});
}

// ---- show -------------------------------------------------------------

TEST_F(MatvisuCommand, ShowFiltersASubtreeByDepthAndByMaterial) {
  // The header is printed even when a filter leaves few rows, so it is kept apart from the rows in
  // the table below.
  const std::string tsvHeader = "path\tmaterial\tcolour\twhy\n";
  // The arguments are written out in full because the cases vary where the options stand, how they
  // are spelt and whether a PATH follows.
  struct Case {
    std::vector<std::string> arguments;
    // Covers the three kinds of outcome: rows, a valid request that matches nothing (still status
    // 0), and a refused argument (status 2 with nothing on standard output).
    Expected expected;
  };
  // Depth counts from PATH, not from the root: depth 0 at /drivetrain/ leaves that one row, and
  // depth 1 at drivetrain/crankset reaches its two cranks. --material goes by the material shown,
  // so frame, with blue paint over a steel core, is missing from the steel rows. The rows that
  // --bare leaves are no longer a tree, so they carry full paths. An unknown material is an error,
  // but a filter without a match is not.
  const Case cases[] = {
      // Each column is as wide as its widest cell of the rows shown, not of
      // the whole model; no REFERENCE repeats the occurrence's name.
      {{"show", kBicycle, "rear wheel"},
       {0, "OCCURRENCE  REFERENCE  MATERIAL    WHY\n"
           "rear wheel  wheel      -\n"
           "\u251c\u2500 hub                 aluminium   \u25cf core\n"
           "\u251c\u2500 rim                 aluminium   \u25cf core\n"
           "\u251c\u2500 spokes              steel       \u25cf core\n"
           "\u2514\u2500 tyre                red rubber  \u25c6 covering, "
           "over \u25cf black rubber\n" +
               std::string(kShowLegend)}},
      // A path wider than any name the tree draws widens its column.
      {{"show", kBicycle, "drivetrain/right pedal/axle"},
       {0, "OCCURRENCE                   REFERENCE   MATERIAL  WHY\n"
           "drivetrain/right pedal/axle  pedal axle  yellow    \u2191 covering of "
           "drivetrain/right pedal, over \u25c6 chrome, \u25cf steel\n" +
               std::string(kShowLegend)}},
      {{"show", "--format", "tsv", "--depth", "0", kBicycle, "/drivetrain/"},
       {0, tsvHeader + "drivetrain\tsteel\t#8c9399\t\u25cf core\n"}},
      {{"show", "--format", "tsv", "--depth", "1", kBicycle},
       {0, tsvHeader + "/\t-\t-\t\n"
                       "frame\tblue paint\t#1f5fbf\t\u25c6 covering, over \u25cf steel\n"
                       "fork\tsteel\t#8c9399\t\u25cf core\n"
                       "front wheel\t-\t-\t\n"
                       "rear wheel\t-\t-\t\n"
                       "handlebar\taluminium\t#c8ccd0\t\u25cf core\n"
                       "saddle\t-\t-\t\n"
                       "drivetrain\tsteel\t#8c9399\t\u25cf core\n"
                       "reflector\t-\t-\t\n"}},
      {{"show", "--format=tsv", "--material", "steel", kBicycle},
       {0, tsvHeader + "fork\tsteel\t#8c9399\t\u25cf core\n"
                       "front wheel/spokes\tsteel\t#8c9399\t\u25cf core\n"
                       "rear wheel/spokes\tsteel\t#8c9399\t\u25cf core\n"
                       "saddle/rails\tsteel\t#8c9399\t\u25cf core\n"
                       "drivetrain\tsteel\t#8c9399\t\u25cf core\n"
                       "drivetrain/crankset/chainring\tsteel\t#8c9399\t\u25cf core\n"
                       "drivetrain/chain\tsteel\t#8c9399\t\u2191 core of drivetrain\n"
                       "drivetrain/left pedal/axle\tsteel\t#8c9399\t\u25cf core\n"
                       "drivetrain/cassette\tsteel\t#8c9399\t\u25cf core\n"}},
      {{"show", "--bare", kBicycle},
       {0, "OCCURRENCE    REFERENCE  MATERIAL  WHY\n"
           "/             bicycle    -\n"
           "front wheel   wheel      -\n"
           "rear wheel    wheel      -\n"
           "saddle                   -\n"
           "saddle/clamp             -\n"
           "reflector                -\n" +
               std::string(kShowLegend)}},
      {{"show", "--format", "tsv", "--depth", "1", "--material", "aluminium", kBicycle,
        "drivetrain/crankset"},
       {0, tsvHeader +
               "drivetrain/crankset\taluminium\t#c8ccd0\t\u25cf core\n"
               "drivetrain/crankset/left crank\taluminium\t#c8ccd0\t\u2191 core of "
               "drivetrain/crankset\n"
               "drivetrain/crankset/right crank\taluminium\t#c8ccd0\t\u2191 core of "
               "drivetrain/crankset\n"}},
      {{"show", "--bare", kBicycle, "fork"}, {0, "No occurrence matches.\n"}},
      {{"show", "--format", "json", "--bare", kBicycle, "fork"},
       {0, "{\n  \"root\": \"bicycle\",\n  \"occurrences\": []\n}\n"}},
      {{"show", "--material", "gold", kBicycle},
       {2, "", "matvisu show: --material: no material \"gold\" in the model\n"}},
      {{"show", "--depth", "-1", kBicycle},
       {2, "", "matvisu show: --depth needs a whole number, not \"-1\"\n"}},
      {{"show", kBicycle, "rear wheel/spare"},
       {2, "",
        "matvisu show: PATH \"rear wheel/spare\": no instance \"spare\" in reference "
        "\"wheel\"\n"}},
  };
  // No SCOPED_TRACE is needed, since ExpectRun puts the arguments into its messages.
  for (const Case &c : cases)
    ExpectRun(c.arguments, c.expected);
}

// ---- the command line -------------------------------------------------

TEST_F(MatvisuCommand, AModelReadsFromStandardInput) {
  const std::string bicycle = ReadFile(kBicycle);
  // Without a FILE, show uses the bundled bicycle; its output is the yardstick for the runs that
  // read the same model from standard input.
  const Outcome bundled = RunMatvisu({"show"});
  // "-" stands for standard input. Equal output also means that the source of the model leaves no
  // trace in the report.
  ExpectRun({"show", "-"}, {0, bundled.out}, bicycle);
  ExpectRun({"stack", "-", "rear wheel/tyre"},
            {0, RunMatvisu({"stack", kBicycle, "rear wheel/tyre"}).out}, bicycle);
  // One side is a file and the other standard input; the same model on both must give status 0.
  ExpectRun({"diff", kBicycle, "-"}, {0, "No occurrence shows another material.\n"},
            bicycle);
  // The word stdin takes the place of the file's name. The input is a single brace, so the error
  // lies at column 2, just past it.
  ExpectRun({"show", "-"},
            {2, "",
             "stdin: malformed JSON at line 1, column 2: syntax error while parsing "
             "object key - unexpected end of input; expected string literal\n"},
            "{");

  // A socket, as a parent process's pipes often are, cannot be opened again
  // by name: standard input must be read where it is.
  int ends[2];
  // The test writes to ends[0], and the program reads from ends[1].
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The model is written before the program starts, so it has to fit into the socket's buffer:
  // with nobody reading yet, a larger one would block here.
  ASSERT_EQ(write(ends[0], bicycle.data(), bicycle.size()),
            static_cast<ssize_t>(bicycle.size()));
  // Closing the writing end is what gives the reader its end of file; left open, it would wait for
  // more. What was already written can still be read.
  close(ends[0]);
  // The last argument is the descriptor that becomes the program's standard input, in place of a
  // string.
  const Outcome fromSocket = RunMatvisu({"show", "-"}, {}, -1, -1, ends[1]);
  // The test's own copy can go only after the run, since the program is started with it.
  close(ends[1]);
  EXPECT_EQ(fromSocket.status, 0) << fromSocket.err;
  EXPECT_EQ(fromSocket.out, bundled.out);
}

// Holds the ways of asking for help to one another and to the list of verbs in the general usage
// text.
TEST_F(MatvisuCommand, HelpForEveryVerbAndTheVersion) {
  const Outcome usage = RunMatvisu({"--help"});
  for (const char *verb : {"show", "stack", "bare", "check", "diff", "generate"}) {
    const Outcome help = RunMatvisu({"help", verb});
    EXPECT_EQ(help.status, 0) << verb;
    // rfind with position 0 looks at the start alone, so this asks whether the help begins with
    // the verb's usage line.
    EXPECT_EQ(help.out.rfind(std::string("Usage: matvisu ") + verb, 0), 0u) << help.out;
    EXPECT_EQ(help.out, RunMatvisu({verb, "--help"}).out) << verb;
    // The newline and two spaces before the verb, and the space after it, pin down an entry of the
    // list; the bare word could also occur in a sentence.
    EXPECT_NE(usage.out.find(std::string("\n  ") + verb + " "), std::string::npos)
        << verb;
  }
  EXPECT_EQ(RunMatvisu({"help"}).out, usage.out);
  const Outcome version = RunMatvisu({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output has to match, so nothing may stand before the name or after the newline. RE
  // belongs to GoogleTest's internal namespace, which may change with an update of the library.
  EXPECT_TRUE(
      testing::internal::RE::FullMatch(version.out, "matvisu [0-9]+\\.[0-9]+\\.[0-9]+\n"))
      << version.out;
}

// ---- check ------------------------------------------------------------

TEST_F(MatvisuCommand, CheckWarnsOfWhatAModelAuthorWantsToKnow) {
  // The expected error may start with the word FILE, which is replaced by the real path before the
  // comparison.
  struct Case {
    const char *name;
    std::string model;
    Expected expected;
  };
  // A piece of JSON without outer braces, pasted between the root and the references; that is why
  // the raw strings that follow it begin with a comma.
  const std::string materials = R"("materials": {"gold": "#ffd700", "tin": "#aaaaaa"})";
  // Status 0 means no warning, 1 at least one, and 2 a model that cannot be read. Coverings are
  // numbered from 1 in the order of the model's list, but the warnings follow the occurrences: in
  // "nested on one line", covering 3 on a/s comes before covering 1 on a/s/t. In "same on top
  // only" the covering does matter, because s would show its own tin without it.
  const Case cases[] = {
      {"clean",
       R"({"root": "r", "materials": {"gold": "#ffd700"},
           "references": {"r": {"instances": {"x": "p"}}, "p": {"core": "gold"}}})",
       {0, "No warning.\n"}},
      {"two coverings",
       "{\"root\": \"r\", " + materials +
           R"(, "references": {"r": {"instances": {"x": "p"}}, "p": {}},
               "coverings": [{"path": "x", "material": "gold"},
                             {"path": "x", "material": "tin"}]})",
       {1, "warning: 2 coverings end on x: the later, covering 2 (tin), wins over "
           "covering 1 (gold)\n"}},
      {"unused",
       R"({"root": "r", "materials": {"gold": "#ffd700", "lead": "#555555"},
           "references": {"r": {"instances": {"x": "p"}}, "p": {"core": "gold"},
                          "u": {"core": "lead"}}})",
       {1, "warning: reference \"u\" has no occurrence: nothing below the root instances "
           "it\n"
           "warning: material \"lead\" is neither the core of a used reference nor a "
           "covering\n"}},
      {"empty names",
       R"({"root": "r", "materials": {"": "#000000"},
           "references": {"r": {"core": "", "instances": {"x": ""}}, "": {}}})",
       {1, "warning: a material has an empty name\n"
           "warning: a reference has an empty name\n"}},
      {"same as the core",
       R"({"root": "r", "materials": {"gold": "#ffd700"},
           "references": {"r": {"instances": {"x": "p"}}, "p": {"core": "gold"}},
           "coverings": [{"path": "x", "material": "gold"}]})",
       {1, "warning: covering 1 (gold) on x changes nothing: every occurrence at and "
           "below it shows gold without it\n"}},
      // The core is the same on the assembly, not on the part inside it.
      {"same on top only",
       "{\"root\": \"r\", " + materials +
           R"(, "references": {"r": {"instances": {"a": "A"}},
                               "A": {"core": "gold", "instances": {"s": "S"}},
                               "S": {"core": "tin"}},
               "coverings": [{"path": "a", "material": "gold"}]})",
       // No covering changes nothing; the explorer lets S's own core win.
       {1, "warning: a/s shows #ffd700 by the covering on a above it, whose colour the "
           "explorer gives only where nothing below has its own; readers that use Open "
           "CASCADE's document explorer show #aaaaaa\n"}},
      {"under a covering",
       "{\"root\": \"r\", " + materials +
           R"(, "references": {"r": {"instances": {"a": "A"}},
                               "A": {"instances": {"s": "S"}}, "S": {}},
               "coverings": [{"path": "a", "material": "gold"},
                             {"path": "a/s", "material": "tin"}]})",
       {1, "warning: covering 2 (tin) on a/s changes nothing: the covering on a above it "
           "wins\n"}},
      // Without the upper covering, the lower one would show on s.
      {"over another covering",
       "{\"root\": \"r\", " + materials +
           R"(, "references": {"r": {"instances": {"a": "A"}},
                               "A": {"core": "gold", "instances": {"s": "S"}},
                               "S": {"core": "gold"}},
               "coverings": [{"path": "a", "material": "gold"},
                             {"path": "a/s", "material": "tin"}]})",
       {1, "warning: covering 2 (tin) on a/s changes nothing: the covering on a above it "
           "wins\n"}},
      // Three deep on one line of descent: the covering nearest the root wins
      // over both below it.
      {"nested on one line",
       "{\"root\": \"r\", " + materials +
           R"(, "references": {"r": {"instances": {"a": "A"}},
                               "A": {"instances": {"s": "S"}},
                               "S": {"instances": {"t": "T"}}, "T": {}},
               "coverings": [{"path": "a/s/t", "material": "gold"},
                             {"path": "a", "material": "tin"},
                             {"path": "a/s", "material": "gold"}]})",
       {1, "warning: covering 3 (gold) on a/s changes nothing: the covering on a above "
           "it wins\n"
           "warning: covering 1 (gold) on a/s/t changes nothing: the covering on a above "
           "it wins\n"}},
      {"bad model",
       R"({"root": "r"})",
       {2, "", "FILE: \"references\" must be an object of name: reference\n"}},
  };
  for (const Case &c : cases) {
    // The same file is overwritten for each case, so a case must be finished before the next one
    // is written.
    const std::string file = Write("model.json", c.model);
    // A copy, because the table is const and the path is not known until the file is written.
    Expected expected = c.expected;
    // The first four characters, FILE, give way to the path. The guard matters: on an empty
    // string, replace would insert the path, and the cases without an error would then expect one.
    if (!expected.err.empty())
      expected.err.replace(0, 4, file);
    SCOPED_TRACE(c.name);
    ExpectRun({"check", file}, expected);
  }
  // Neither material is used here. That gives two warnings of the same kind, which also fixes
  // their order in the array.
  const std::string file = Write("unused.json", "{\"root\": \"r\", " + materials +
                                                    R"(, "references": {"r": {}},
                         "coverings": []})");
  // In JSON the message goes without its "warning: " prefix and comes with a kind that a program
  // can test.
  const Json json = Json::parse(RunMatvisu({"check", "--format", "json", file}).out);
  EXPECT_EQ(json, Json::parse(R"({"warnings": [
      {"kind": "unused_material", "message": "material \"gold\" is neither the core of a used reference nor a covering"},
      {"kind": "unused_material", "message": "material \"tin\" is neither the core of a used reference nor a covering"}]})"));
  // The bundled bicycle has something to warn of, and the status says so in the JSON format too.
  EXPECT_EQ(RunMatvisu({"check", "--format", "json", kBicycle}).status, 1);

  // What check says of two coverings on one occurrence is what the library
  // shows.
  const std::string two =
      Write("two-coverings.json",
            "{\"root\": \"r\", " + materials +
                R"(, "references": {"r": {"instances": {"x": "p"}}, "p": {}},
              "coverings": [{"path": "x", "material": "gold"},
                            {"path": "x", "material": "tin"}]})");
  // The later covering, tin, is shown and gold is named as the one it beats, which agrees with the
  // warning's "the later, covering 2 (tin), wins".
  ExpectRun({"show", "--format", "tsv", two},
            {0, "path\tmaterial\tcolour\twhy\n"
                "/\t-\t-\t\n"
                "x\ttin\t#aaaaaa\t\u25c6 covering, over \u25c6 gold\n"});
}

// ---- diff -------------------------------------------------------------

// A base model and edits of it, each compared with the base.
TEST_F(MatvisuCommand, DiffTellsWhichOccurrencesShowAnotherMaterialAndWhy) {
  // Builds a complete model around the parts that the cases vary. The arguments are pasted in as
  // they are, so references must be JSON members without outer braces, coverings a whole array,
  // and gold a colour without quotes.
  auto model = [](const std::string &references, const std::string &coverings = "[]",
                  const std::string &gold = "#ffd700") {
    return R"({"root": "r", "materials": {"gold": ")" + gold +
           R"(", "tin": "#aaaaaa"}, "references": {)" + references +
           R"(}, "coverings": )" + coverings + "}";
  };
  // Kept apart because most of the edits leave A as it is and change what surrounds it.
  const std::string assembly =
      R"("A": {"core": "gold", "instances": {"x": "P", "y": "P"}})";
  // The base has five occurrences: the root and b show nothing, a shows gold by its own core, and
  // a/x and a/y take that gold from a.
  const std::string base =
      model(R"("r": {"instances": {"a": "A", "b": "P"}}, )" + assembly + R"(, "P": {})");
  const std::string header = "change\tpath\told\told colour\tnew\tnew colour\twhy\n";
  // newer is the whole text of the edited model, and options go between the verb and the two
  // files.
  struct Case {
    const char *name;
    std::string newer;
    std::vector<std::string> options;
    Expected expected;
  };
  // Status 0 means no difference, 1 some, and 2 an unreadable model. Occurrences are matched by
  // path: reordering changes nothing, while renaming a to a2 gives three rows removed and three
  // added. In "one core", a keeps its own gold, so its row is absent. The removed b is reported
  // although it showed nothing. Text output adds the colours when the name stays the same, as in
  // gold (#ffd700) against gold (#ffcc00); TSV has columns for them.
  const Case cases[] = {
      {"the same", base, {}, {0, "No occurrence shows another material.\n"}},
      {"instances reordered",
       model(R"("r": {"instances": {"b": "P", "a": "A"}}, )"
             R"("A": {"core": "gold", "instances": {"y": "P", "x": "P"}}, "P": {})"),
       {},
       {0, "No occurrence shows another material.\n"}},
      // The nearer core wins on x and y; b had nothing.
      {"one core",
       model(R"("r": {"instances": {"a": "A", "b": "P"}}, )" + assembly +
             R"(, "P": {"core": "tin"})"),
       {},
       {1, "CHANGE   OCCURRENCE  OLD   NEW  WHY\n"
           "changed  a/x         gold  tin  \u25cf core\n"
           "changed  a/y         gold  tin  \u25cf core\n"
           "changed  b           -     tin  \u25cf core\n"}},
      {"one covering",
       model(R"("r": {"instances": {"a": "A", "b": "P"}}, )" + assembly + R"(, "P": {})",
             R"([{"path": "a", "material": "tin"}])"),
       {"--format", "tsv"},
       {1, header + "changed\ta\tgold\t#ffd700\ttin\t#aaaaaa\t\u25c6 covering, over "
                    "\u25cf gold\n"
                    "changed\ta/x\tgold\t#ffd700\ttin\t#aaaaaa\t\u2191 covering of a\n"
                    "changed\ta/y\tgold\t#ffd700\ttin\t#aaaaaa\t\u2191 covering of a\n"}},
      {"one instance added",
       model(R"("r": {"instances": {"a": "A", "b": "P", "c": "A"}}, )" + assembly +
             R"(, "P": {})"),
       {"--format", "tsv"},
       {1, header + "added\tc\t\t\tgold\t#ffd700\t\u25cf core\n"
                    "added\tc/x\t\t\tgold\t#ffd700\t\u2191 core of c\n"
                    "added\tc/y\t\t\tgold\t#ffd700\t\u2191 core of c\n"}},
      {"one instance removed",
       model(R"("r": {"instances": {"a": "A"}}, )" + assembly + R"(, "P": {})"),
       {},
       {1, "CHANGE   OCCURRENCE  OLD  NEW  WHY\n"
           "removed  b           -\n"}},
      {"an instance renamed",
       model(R"("r": {"instances": {"a2": "A", "b": "P"}}, )" + assembly +
             R"(, "P": {})"),
       {},
       {1, "CHANGE   OCCURRENCE  OLD   NEW   WHY\n"
           "removed  a           gold\n"
           "removed  a/x         gold\n"
           "removed  a/y         gold\n"
           "added    a2                gold  \u25cf core\n"
           "added    a2/x              gold  \u2191 core of a2\n"
           "added    a2/y              gold  \u2191 core of a2\n"}},
      {"a material recoloured",
       model(R"("r": {"instances": {"a": "A", "b": "P"}}, )" + assembly + R"(, "P": {})",
             "[]", "#ffcc00"),
       {},
       {1, "CHANGE   OCCURRENCE  OLD             NEW             WHY\n"
           "changed  a           gold (#ffd700)  gold (#ffcc00)  \u25cf core\n"
           "changed  a/x         gold (#ffd700)  gold (#ffcc00)  \u2191 core of a\n"
           "changed  a/y         gold (#ffd700)  gold (#ffcc00)  \u2191 core of a\n"}},
      {"a bad new model",
       "{",
       {},
       {2, "",
        "FILE: malformed JSON at line 1, column 2: "
        "syntax error while parsing object key - "
        "unexpected end of input; expected string "
        "literal\n"}},
  };
  // The base is written once and stays the older side in the loop, while new.json is replaced for
  // each case.
  const std::string older = Write("old.json", base);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string newer = Write("new.json", c.newer);
    std::vector<std::string> arguments{"diff"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // The order of the files decides the direction: the older comes first, and what just the
    // second has is "added".
    arguments.insert(arguments.end(), {older, newer});
    Expected expected = c.expected;
    // FILE stands for the newer model's path, as that is the file that fails to parse. Without the
    // guard, the cases that expect no error would expect that path instead.
    if (!expected.err.empty())
      expected.err.replace(0, 4, newer);
    ExpectRun(arguments, expected);
  }

  // The base without the instance a. It is passed first below, so the base is the newer side and a
  // and its two parts are additions.
  const std::string removed =
      Write("removed.json",
            model(R"("r": {"instances": {"b": "P"}}, )" + assembly + R"(, "P": {})"));
  const Outcome json = RunMatvisu({"diff", "--format", "json", removed, older});
  EXPECT_EQ(json.status, 1);
  // One value serves the three changes: a/x and a/y show the same connection as a, the core of A
  // that ends on a, so "ends_on" is "a" for them too.
  const Json gold = {{"kind", "core"},
                     {"material", "gold"},
                     {"colour", "#ffd700"},
                     {"reference", "A"},
                     {"ends_on", "a"}};
  // An added occurrence has no "old" key at all, where TSV leaves its fields empty. The root and b
  // are on both sides without material and do not appear.
  EXPECT_EQ(Json::parse(json.out),
            Json({{"changes",
                   {{{"change", "added"}, {"path", "a"}, {"new", gold}},
                    {{"change", "added"}, {"path", "a/x"}, {"new", gold}},
                    {{"change", "added"}, {"path", "a/y"}, {"new", gold}}}}}));
}

} // namespace
