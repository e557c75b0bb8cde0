// The edit scripts of `matvisu apply`: one edit of a model per line.
//
//   # a comment; blank lines are skipped
//   core REFERENCE MATERIAL               the reference's core becomes MATERIAL
//   uncore REFERENCE                      the reference loses its core
//   cover PATH MATERIAL                   a covering appended on the occurrence at PATH
//   uncover PATH                          every covering on the occurrence at PATH goes
//   add-instance ASSEMBLY NAME REFERENCE  ASSEMBLY gets a last instance NAME of REFERENCE
//   remove-instance ASSEMBLY NAME         ASSEMBLY loses its instance NAME
//   material NAME #rrggbb                 a new material NAME of that colour
//   hide PATH                             the instance at the end of PATH is hidden
//   unhide PATH                           ... and shown again
//   recolour REFERENCE FROM TO            the faces of a part that show FROM show TO
//
// A MATERIAL written as a colour, #rrggbb, is made when the model has none
// of that name.
//
// A '#' outside quotes starts a comment, unless a word before it on the line
// makes it start a word #rrggbb, a colour.
//
// A word holding spaces is written in double quotes, with \" and \\ inside:
// cover "rear wheel/tyre" "black rubber". Lines end in LF, CRLF or CR; the
// script may start with a UTF-8 byte order mark.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace matvisu {

enum class EditKind {
  Core,
  Uncore,
  Cover,
  Uncover,
  AddInstance,
  RemoveInstance,
  Material,
  Hide,
  Unhide,
  Recolour
};

/// One line of a script, its words checked in number only: what they name
/// depends on the model as the edits before it left it.
struct Edit {
  std::size_t line = 0; // from 1
  EditKind kind = EditKind::Core;
  std::vector<std::string> operands;
  std::string text; // the line as written, without its comment
};

/// The edits of `script`, in order; false with "LINE: what is wrong" in
/// `error` for the first line that is not an edit.
bool ParseEditScript(const std::string &script, std::vector<Edit> &edits,
                     std::string &error);

/// The name of an edit as a script writes it ("add-instance").
const char *EditName(EditKind kind);

} // namespace matvisu
