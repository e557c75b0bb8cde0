#include "client/Apply.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/Diff.h"

namespace matvisu {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kChunk = 65536;

// An edit of a much shared reference changes the tree at every occurrence:
// the line names a few (JSON has them all).
constexpr std::size_t kNamedTops = 3;

std::string ChangedBelowText(const AppliedEdit &applied) {
  const std::vector<std::string> &tops = applied.changedBelow;
  std::string text;
  for (std::size_t index = 0; index < tops.size() && index < kNamedTops; ++index)
    text += (text.empty() ? "" : ", ") + tops[index];
  if (tops.size() > kNamedTops)
    text += " and " + std::to_string(tops.size() - kNamedTops) + " more";
  return text.empty() ? "-" : text;
}

std::string EditsText(const std::vector<AppliedEdit> &applied) {
  if (applied.empty())
    return "No edit.\n";
  std::vector<std::vector<TableCell>> table{
      {PlainCell("LINE"), PlainCell("EDIT"), PlainCell("TREE CHANGED BELOW")}};
  for (const AppliedEdit &done : applied)
    table.push_back({PlainCell(std::to_string(done.edit.line)), PlainCell(done.edit.text),
                     PlainCell(ChangedBelowText(done))});
  return Table(table);
}

Json EditsJson(const std::vector<AppliedEdit> &applied) {
  Json edits = Json::array();
  for (const AppliedEdit &done : applied)
    edits.push_back({{"line", done.edit.line},
                     {"edit", done.edit.text},
                     {"changed_below", done.changedBelow}});
  return edits;
}

} // namespace

bool ReadEditScript(std::FILE *file, std::uint64_t maxSize, std::string &script,
                    std::string &error) {
  script.clear();
  char buffer[kChunk];
  std::size_t count = 0;
  while (script.size() <= maxSize && (count = std::fread(buffer, 1, kChunk, file)) > 0)
    script.append(buffer, count);
  const int readError = std::ferror(file) ? errno : 0;
  if (readError)
    error = std::string("cannot read: ") + std::strerror(readError);
  else if (script.size() > maxSize)
    error = "the file is larger than " + std::to_string(maxSize) +
            " bytes, the limit (see --max-size)";
  return error.empty();
}

bool ApplyEditScript(ModelEditor &editor, const std::string &script,
                     const std::string &scriptName, std::vector<AppliedEdit> &applied,
                     std::string &error, bool &libraryFailed) {
  libraryFailed = false;
  std::vector<Edit> edits;
  if (!ParseEditScript(script, edits, error)) {
    error = scriptName + ":" + error;
    return false;
  }
  for (const Edit &edit : edits) {
    ModelEditor::Outcome outcome = editor.Apply(edit);
    if (outcome.status != ModelEditor::Status::Done) {
      libraryFailed = outcome.status == ModelEditor::Status::LibraryFailed;
      error = scriptName + ":" + std::to_string(edit.line) + ": " + outcome.error;
      return false;
    }
    applied.push_back({edit, std::move(outcome.changedBelow)});
  }
  return true;
}

std::string ApplyReport(const MaterialTree &before, const ModelEditor &editor,
                        const std::vector<AppliedEdit> &applied, const Style &style) {
  std::string changes;
  DiffReport(before, editor.Tree(), style, changes);
  switch (style.format) {
  case Format::Json: {
    Json report = {{"edits", EditsJson(applied)}};
    report["changes"] = Json::parse(changes)["changes"];
    return report.dump(2) + "\n";
  }
  case Format::Tsv:
    return changes;
  default:
    return EditsText(applied) + "\n" + changes;
  }
}

const char *const kApplyHelp =
    "Usage: matvisu apply [--format FORMAT] [--no-color] [--show] [-o FILE]\n"
    "                     [--rewrite] [--schema AP214|AP242] MODEL EDITS\n"
    "\n"
    "Builds the tree of MODEL, then applies the edit script EDITS to the\n"
    "model and to the built tree through the library's updates (the tree is\n"
    "not built again), and prints each edit with the occurrences below which\n"
    "the tree changed, then the occurrences that show another material, as\n"
    "matvisu diff MODEL EDITED prints them (TSV: only those). EDITS is a\n"
    "file (read within the --max-size limit), or - for standard input;\n"
    "one edit per line:\n"
    "\n"
    "  core REFERENCE MATERIAL               the reference's core becomes MATERIAL\n"
    "  uncore REFERENCE                      the reference loses its core\n"
    "  cover PATH MATERIAL                   a covering on the occurrence at PATH\n"
    "                                        (it wins over those already there)\n"
    "  uncover PATH                          the occurrence loses its coverings\n"
    "  add-instance ASSEMBLY NAME REFERENCE  a last instance NAME of REFERENCE\n"
    "                                        in the reference ASSEMBLY\n"
    "  remove-instance ASSEMBLY NAME         ASSEMBLY loses its instance NAME\n"
    "  material NAME #rrggbb                 a new material NAME of that colour\n"
    "\n"
    "A MATERIAL written #rrggbb that the model lacks is made, named in lower\n"
    "case.\n"
    "\n"
    "Words are separated by spaces; a word with spaces is written in double\n"
    "quotes (\\\" and \\\\ inside them). A # outside quotes starts a comment;\n"
    "blank lines are skipped. Each edit applies to the model as the edits\n"
    "before it left it. An edit that names what the model lacks, changes\n"
    "nothing or makes a model the loader refuses stops the command with\n"
    "\"EDITS:LINE: what is wrong\", status 2, nothing printed or written.\n"
    "\n"
    "Options:\n"
    "  --show           print the edited tree as show does, instead of the\n"
    "                   changes\n"
    "  -o, --output FILE\n"
    "                   write the edited model to FILE: *.json a JSON model;\n"
    "                   *.step or *.stp a STEP file of a STEP MODEL's shapes\n"
    "                   in the edited colours (see docs/step.md): edits of\n"
    "                   colours alone edit MODEL's text, keeping every other\n"
    "                   entity as it is; others write it again\n"
    "  --rewrite        write a STEP file again through Open CASCADE's\n"
    "                   writer, whatever the edits\n"
    "  --schema SCHEMA  of a STEP file written again: AP214 (default) or\n"
    "                   AP242 (implies --rewrite)\n";

} // namespace matvisu
