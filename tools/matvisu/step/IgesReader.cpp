/*
 * Reads an IGES file into a new XCAF document in two steps, parsing the file and then transferring
 * its shapes with colours, names and layers, with a message for each step that fails.
 */
#include "step/IgesReader.h"

#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <XCAFApp_Application.hxx>

#include "step/StepProgress.h"

namespace matvisu {

bool ReadIgesDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error) {
  IGESCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  StepProgress::Begin("parsing " + fileName, "bytes");
  if (reader.ReadFile(fileName.c_str()) != IFSelect_RetDone) {
    error = "malformed IGES: the file cannot be parsed";
    return false;
  }
  // Made only after parsing, so an unreadable file leaves `document` untouched.
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (!reader.Transfer(document)) {
    error = "no shape in the file";
    return false;
  }
  return true;
}

} // namespace matvisu
