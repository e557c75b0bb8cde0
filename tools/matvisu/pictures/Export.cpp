/*
 * Runs Open CASCADE's glTF writer and asks the file system for a reason only after it has failed,
 * so that the error line can tell a path without write access from a failure inside the writer.
 */
#include "pictures/Export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <Message_ProgressRange.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWMesh_CoordinateSystem.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>

namespace matvisu {

std::string CannotWrite(const std::string &fileName, const std::string &what) {
  const std::filesystem::path path(fileName);
  std::error_code ignored;
  std::string where = fileName; // or the directory it would be made in
  // A new "out/a.glb" is judged by "out"; a new "a.glb" has no parent path and is judged by the
  // current directory.
  if (!std::filesystem::exists(path, ignored))
    where = path.has_parent_path() ? path.parent_path().string() : ".";
  if (access(where.c_str(), W_OK) != 0)
    return fileName + ": cannot write: " + std::strerror(errno);
  return fileName + ": cannot write " + what;
}

bool WriteGlb(const Handle(TDocStd_Document) & document, const std::string &fileName,
              std::string &error) {
  RWGltf_CafWriter writer(fileName.c_str(), true);
  // The unit is given in metres: 1000 in the document becomes 1 in the file.
  writer.ChangeCoordinateSystemConverter().SetInputLengthUnit(0.001);
  writer.ChangeCoordinateSystemConverter().SetInputCoordinateSystem(
      RWMesh_CoordinateSystem_Zup);
  TColStd_IndexedDataMapOfStringString fileInfo;
  fileInfo.Add("generator", "matvisu");
  if (!writer.Perform(document, fileInfo, Message_ProgressRange())) {
    error = CannotWrite(fileName, "(the glTF writer failed)");
    return false;
  }
  return true;
}

} // namespace matvisu
