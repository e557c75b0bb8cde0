// Writes the shown document as a binary glTF 2.0 file.
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

namespace matvisu {

/// True when `fileName` can be written (it is then created, empty); false
/// with "FILE: cannot write: why" in `error`. Open CASCADE's writers say
/// nothing useful when they cannot open their file.
bool CheckWritable(const std::string &fileName, std::string &error);

/// Writes `document` (meshed, as BuildShownDocument makes it) to `fileName`
/// as binary glTF, in metres with Y up as glTF wants; the document's lengths
/// are millimetres. False, with one line in `error`, when the file cannot
/// be written.
bool WriteGlb(const Handle(TDocStd_Document) & document, const std::string &fileName,
              std::string &error);

} // namespace matvisu
