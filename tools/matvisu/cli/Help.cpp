// The help the verbs share: the command's usage, how a PATH is written, and
// the options every report verb takes. Each verb's own help is beside it.
#include "cli/Help.h"

namespace matvisu {

// Chooses the separator before each name: none for the first, a comma while more names follow, "
// or " before the last. So text, tsv and json give "text, tsv or json", two names give "text or
// json", one name stands alone, and an empty list gives an empty text.
std::string Alternatives(const std::vector<const char *> &names) {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index)
    text += (index == 0                 ? ""
             : index + 1 < names.size() ? ", "
                                        : " or ") +
            std::string(names[index]);
  return text;
}

// The list must hold at least one name, as formats[0] is read without a check. With text and json,
// the first line ends in "text or json (text by default)".
std::string ReportOptions(const std::vector<const char *> &formats) {
  // Starts with an option line and no heading, so that it can follow straight on a verb's own
  // options. The size and time defaults are plain text, not taken from kDefaultMaxModelFileSize or
  // the reader, and have to be kept in step with them by hand.
  return "  --format FORMAT  " + Alternatives(formats) + " (" + formats[0] +
         " by default)" +
         "\n"
         "  --no-color       no colour swatches, also in a terminal\n"
         "  --quiet          no progress line\n"
         "  --max-size SIZE  the largest model file read, in bytes or with K, M or G\n"
         "                   (powers of 1024; default 1G)\n"
         "  --step-timeout SECONDS\n"
         "                   the longest a STEP file is read (0: no limit; default\n"
         "                   60 s and 10 s more per megabyte of the file)\n"
         "  -h, --help       this help\n"
         "\n"
         "A model is a JSON model file, a STEP file (*.step, *.stp, or starting\n"
         "with ISO-10303-21;), an IGES file (*.igs, *.iges), or - for a JSON or\n"
         "STEP model on standard input. Colour is used\n"
         "only when stdout is a terminal and NO_COLOR is not set; swatches are\n"
         "24-bit when COLORTERM is truecolor or 24bit, of 256 colours otherwise.\n"
         "Control characters in names are printed escaped (\\n, \\u001b, ...) in\n"
         "text and TSV; JSON carries names exactly.\n"
         "A step (loading, building, reporting) that takes more than a second shows\n"
         "a progress line on stderr when it is a terminal, except with json.\n";
}

// The extern declaration in Help.h gives this const pointer external linkage. Without that include
// it would be local to this file, and the verbs that use it would not link. The list of verbs is
// plain text too: a verb added to the command appears here only when its line is written.
const char *const kUsage =
    "Usage: matvisu VERB [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Shows which material the ZORMatVisuAlgo library resolves on every\n"
    "occurrence of a product model: a JSON model, or a STEP assembly\n"
    "(*.step, *.stp, or any file that starts with ISO-10303-21;) or an IGES\n"
    "file (*.igs, *.iges).\n"
    "\n"
    "Verbs:\n"
    "  show [MODEL [PATH]]  the product tree with the material of every occurrence\n"
    "  stack MODEL PATH     the stack of connections of one occurrence\n"
    "  bare MODEL           the occurrences that show no material\n"
    "  check MODEL          warnings about a model: coverings that change nothing,\n"
    "                       unused references and materials, empty names, colours\n"
    "                       other readers show otherwise; --expect: what changed\n"
    "                       since a snapshot of show\n"
    "  diff OLD NEW         the occurrences that show another material in NEW\n"
    "  apply MODEL EDITS    edits applied to the built tree, and what they change\n"
    "  convert MODEL        the model in the JSON model format\n"
    "  export MODEL         a glTF file of a STEP assembly in its shown materials\n"
    "  render MODEL         a PNG picture of a STEP assembly in its shown materials\n"
    "  view MODEL           an HTML page: the assembly to turn, and why each part\n"
    "                       shows what it shows\n"
    "  generate             a synthetic model, for benchmarks\n"
    "  help VERB            the help of VERB (as matvisu VERB --help)\n"
    "\n"
    "MODEL is a JSON model file, a STEP file, or - for standard input.\n"
    "Options: -h, --help this help; --version the version. After --, every\n"
    "argument is a MODEL, PATH or file, even one that starts with '-'.\n"
    "Exit status: 0 done, 1 failure, 2 bad input or usage (check and diff:\n"
    "1 warnings or differences, 2 any trouble).\n";

// The last example works through the rule before it: "/-> rotor" does not start with '-', so it is
// not taken for an option, and dropping the one leading '/' leaves the instance name "-> rotor".
// It is visible to other files in the same way as kUsage.
const char *const kPathRule =
    "A PATH is instance names from the root joined by '/', as in \"rear\n"
    "wheel/tyre\"; one leading and one trailing '/' are ignored (\"/a\", \"a/\"\n"
    "and \"a\" are the same occurrence) and \"/\" is the root. The root is\n"
    "written \"/\" in every report. A name as show prints it, with \" (hidden)\",\n"
    "finds a hidden occurrence. A PATH that starts with '-' goes after --, or\n"
    "with a leading '/': \"/-> rotor\".\n";

} // namespace matvisu
