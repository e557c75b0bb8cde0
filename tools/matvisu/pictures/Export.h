// Writes the shown document as a binary glTF 2.0 file.
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

namespace matvisu {

/// "FILE: cannot write: why" when `fileName`, or the directory it would be
/// made in, cannot be written; "FILE: cannot write" and `what` otherwise.
/// Open CASCADE's writers only say that they failed.
std::string CannotWrite(const std::string &fileName, const std::string &what);

/// Writes `document` (meshed, as BuildShownDocument makes it) to `fileName`
/// as binary glTF, in metres with Y up as glTF wants; the document's lengths
/// are millimetres. False, with one line in `error`, when the file cannot
/// be written.
bool WriteGlb(const Handle(TDocStd_Document) & document, const std::string &fileName,
              std::string &error);

} // namespace matvisu
