// IGES files read into the same XCAF document as STEP files, so that every
// verb that reads a model reads them alike.
#pragma once

#include <string>

#include <TDocStd_Document.hxx>

namespace matvisu {

/// Reads the IGES file `fileName` into a new XCAF document with its
/// colours, names and layers. False, with one line in `error`, when Open
/// CASCADE cannot read it or it holds no shape.
bool ReadIgesDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error);

} // namespace matvisu
