/*
 * Exports in two stages that both open the file by name: a stdio probe, which can report the errno
 * reason, then Open CASCADE's writer. The probe truncates an existing file before the export
 * begins.
 */
#include "Export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <Message_ProgressRange.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWMesh_CoordinateSystem.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>

namespace matvisu {

bool CheckWritable(const std::string &fileName, std::string &error) {
  std::FILE *file = std::fopen(fileName.c_str(), "wb");
  if (!file) {
    error = fileName + ": cannot write: " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

bool WriteGlb(const Handle(TDocStd_Document) & document, const std::string &fileName,
              std::string &error) {
  if (!CheckWritable(fileName, error))
    return false;
  RWGltf_CafWriter writer(fileName.c_str(), true);
  // One input unit is 0.001 m, so a length of 2500 in the document comes out as 2.5.
  writer.ChangeCoordinateSystemConverter().SetInputLengthUnit(0.001);
  writer.ChangeCoordinateSystemConverter().SetInputCoordinateSystem(
      RWMesh_CoordinateSystem_Zup);
  TColStd_IndexedDataMapOfStringString fileInfo;
  fileInfo.Add("generator", "matvisu");
  if (!writer.Perform(document, fileInfo, Message_ProgressRange())) {
    // The probe has already created the file, so a failed export must not leave it behind.
    std::remove(fileName.c_str());
    error = fileName + ": the glTF writer failed";
    return false;
  }
  return true;
}

} // namespace matvisu
