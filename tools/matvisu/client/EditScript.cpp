#include "client/EditScript.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "client/Model.h"
#include "client/TerminalText.h"

namespace matvisu {
namespace {

// `count` leaves out the edit's own name, and must agree with the words in `operands`, which an
// error message shows as they are.
struct EditSyntax {
  EditKind kind;
  const char *name;
  const char *operands; // as the script's help names them
  std::size_t count;
};

const EditSyntax kEdits[] = {
    {EditKind::Core, "core", "REFERENCE MATERIAL", 2},
    {EditKind::Uncore, "uncore", "REFERENCE", 1},
    {EditKind::Cover, "cover", "PATH MATERIAL", 2},
    {EditKind::Uncover, "uncover", "PATH", 1},
    {EditKind::AddInstance, "add-instance", "ASSEMBLY NAME REFERENCE", 3},
    {EditKind::RemoveInstance, "remove-instance", "ASSEMBLY NAME", 2},
    {EditKind::Material, "material", "NAME #rrggbb", 2},
    {EditKind::Hide, "hide", "PATH", 1},
    {EditKind::Unhide, "unhide", "PATH", 1},
    {EditKind::Recolour, "recolour", "REFERENCE FROM TO", 3},
};

const EditSyntax *FindEdit(const std::string &name) {
  auto found = std::find_if(std::begin(kEdits), std::end(kEdits),
                            [&](const EditSyntax &edit) { return name == edit.name; });
  return found == std::end(kEdits) ? nullptr : found;
}

std::string EditNames() {
  std::string names;
  for (const EditSyntax &edit : kEdits)
    names += (names.empty() ? "" : ", ") + std::string(edit.name);
  return names;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a colour word, #rrggbb, starts at `at`: it ends at a blank or at
// the end of the line.
bool ColourWordAt(const std::string &line, std::size_t at) {
  const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
  std::uint32_t rgb = 0;
  return ParseColour(line.substr(at, end - at), rgb);
}

// A word written as-is: up to a blank; a quote inside it is refused.
bool PlainWord(const std::string &line, std::size_t &at, std::string &word,
               std::string &error) {
  while (at < line.size() && !IsBlank(line[at]) && line[at] != '"')
    word += line[at++];
  if (at < line.size() && line[at] == '"') {
    error = "a quote inside the word " + Quoted(word) + ": quote the whole word";
    return false;
  }
  return true;
}

// A word in double quotes, `at` on the opening one.
bool QuotedWord(const std::string &line, std::size_t &at, std::string &word,
                std::string &error) {
  for (++at;; ++at) {
    if (at == line.size()) {
      error = "a quote is left open";
      return false;
    }
    if (line[at] == '"')
      break;
    if (line[at] == '\\') {
      if (at + 1 == line.size() || (line[at + 1] != '"' && line[at + 1] != '\\')) {
        error = "only a quote or a backslash may follow a backslash in quotes";
        return false;
      }
      ++at;
    }
    word += line[at];
  }
  ++at;
  return true;
}

// The words of a line, and what tells a '#' that was meant otherwise.
struct Words {
  std::vector<std::string> words;
  std::size_t end = 0; // where the words end
  /// A comment follows them that starts like a word, "#ffd70": it may
  /// have been meant as one.
  bool wordlikeComment = false;
  /// The last word is a colour written bare: it may have been meant as a
  /// comment.
  bool bareColourLast = false;
};

// The words of `line` up to a '#' outside quotes that starts a comment: any
// before the first word (no edit is named like a colour), and after it one
// that does not start a word #rrggbb. False with `error` for a quote left
// open or an escape other than \" and \\.
bool SplitWords(const std::string &line, Words &split, std::string &error) {
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at]))
      ++at;
    split.end = at;
    const bool colour = at < line.size() && line[at] == '#' && !split.words.empty() &&
                        ColourWordAt(line, at);
    if (at < line.size() && line[at] == '#' && !colour) {
      split.wordlikeComment = at + 1 < line.size() && !IsBlank(line[at + 1]);
      return true;
    }
    if (at == line.size())
      return true;
    std::string word;
    if (!(line[at] == '"' ? QuotedWord(line, at, word, error)
                          : PlainWord(line, at, word, error)))
      return false;
    split.words.push_back(std::move(word));
    split.bareColourLast = colour;
  }
}

// What the words of a line of `syntax` may have meant, when they are not as
// many as it takes: a '#' that starts a comment, or a colour that does not.
std::string CountHint(const Words &split, const EditSyntax &syntax) {
  if (split.words.size() < syntax.count + 1 && split.wordlikeComment)
    return " (a # starts a comment unless it starts a colour #rrggbb: quote a word "
           "that starts with #)";
  if (split.words.size() > syntax.count + 1 && split.bareColourLast)
    return " (" + split.words.back() +
           " is read as a colour, not as a comment: put a blank after the #)";
  return "";
}

bool ParseLine(const std::string &line, std::size_t number, std::vector<Edit> &edits,
               std::string &error) {
  Words split;
  if (!SplitWords(line, split, error))
    return false;
  const std::vector<std::string> &words = split.words;
  if (words.empty())
    return true;
  const EditSyntax *syntax = FindEdit(words[0]);
  if (!syntax) {
    error = "unknown edit " + Quoted(words[0]) + " (expected " + EditNames() + ")";
    return false;
  }
  if (words.size() != syntax->count + 1) {
    error = std::string(syntax->name) + " expects " + syntax->operands +
            CountHint(split, *syntax);
    return false;
  }
  std::string text = line.substr(0, split.end);
  text.erase(text.find_last_not_of(" \t") + 1);
  text.erase(0, text.find_first_not_of(" \t"));
  edits.push_back({number, syntax->kind,
                   std::vector<std::string>(words.begin() + 1, words.end()),
                   std::move(text)});
  return true;
}

// Editors may start a UTF-8 file with a byte order mark, and end lines the
// Unix way (LF), the Windows way (CRLF) or the old Mac way (CR).
const std::string kByteOrderMark = "\xef\xbb\xbf";

// `at` may be the length of the text, but not more, or compare throws. A text too short for the
// mark does not match.
bool StartsWithByteOrderMark(const std::string &text, std::size_t at) {
  return text.compare(at, kByteOrderMark.size(), kByteOrderMark) == 0;
}

} // namespace

bool ParseEditScript(const std::string &script, std::vector<Edit> &edits,
                     std::string &error) {
  std::size_t start = StartsWithByteOrderMark(script, 0) ? kByteOrderMark.size() : 0;
  for (std::size_t number = 1; start < script.size(); ++number) {
    const std::size_t end = std::min(script.find_first_of("\r\n", start), script.size());
    // The mark that may open the script has been skipped already, so one found at the start of a
    // line, the first included, is misplaced.
    const bool misplacedMark = StartsWithByteOrderMark(script, start);
    if (misplacedMark)
      error = "a byte order mark, which only the start of the script may hold";
    // The mark is tested first, so that ParseLine does not run and replace its message.
    if (misplacedMark ||
        !ParseLine(script.substr(start, end - start), number, edits, error)) {
      error = std::to_string(number) + ": " + error;
      return false;
    }
    // CRLF is one line end: in "a\r\nb" the second line starts at 3. Taken as two, it would add a
    // blank line and shift the numbers in later errors. After the last line, `start` passes the
    // size and the loop ends.
    start = script.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
  }
  return true;
}

const char *EditName(EditKind kind) {
  for (const EditSyntax &edit : kEdits)
    if (edit.kind == kind)
      return edit.name;
  return "";
}

} // namespace matvisu
