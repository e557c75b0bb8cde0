/*
 * Reads an edit script, applies it to a model editor and reports what came of it. The calls build
 * on one another: the script text is read up to a size limit, then parsed and applied edit by
 * edit, then reported. The list of applied edits links the last two steps: each edit that succeeds
 * is appended with the places it changed, and the report sets that list beside a diff between a
 * tree from before the edits and the editor's present tree.
 */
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

// Five tops a to e give "a, b, c and 2 more"; no tops give "-".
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
  // Stops only once the size has passed `maxSize`, so a file of exactly the limit is accepted.
  // With a limit of 100000, two full reads make 131072 bytes and end the loop, however long the
  // file is.
  while (script.size() <= maxSize && (count = std::fread(buffer, 1, kChunk, file)) > 0)
    script.append(buffer, count);
  const int readError = std::ferror(file) ? errno : 0;
  if (readError)
    error = std::string("cannot read: ") + std::strerror(readError);
  else if (script.size() > maxSize)
    error = "the file is larger than " + std::to_string(maxSize) +
            " bytes, the limit (see --max-size)";
  // Success is read off `error`, so the caller must pass it in empty.
  return error.empty();
}

bool ApplyEditScript(ModelEditor &editor, const std::string &script,
                     const std::string &scriptName, std::vector<AppliedEdit> &applied,
                     std::string &error, bool &libraryFailed) {
  libraryFailed = false;
  std::vector<Edit> edits;
  // The whole script is parsed before the first edit runs, so a malformed last line still leaves
  // the editor untouched.
  if (!ParseEditScript(script, edits, error)) {
    // The parser's message already starts with the line number.
    error = scriptName + ":" + error;
    return false;
  }
  for (const Edit &edit : edits) {
    ModelEditor::Outcome outcome = editor.Apply(edit);
    // Edits done before a failing one stay in the editor and in `applied`; nothing is rolled back
    // here.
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
    // The diff was rendered with the same style, so it is JSON here; its array is lifted out to
    // sit beside the edits in one object.
    report["changes"] = Json::parse(changes)["changes"];
    return report.dump(2) + "\n";
  }
  case Format::Tsv:
    return changes;
  default:
    return EditsText(applied) + "\n" + changes;
  }
}

} // namespace matvisu
