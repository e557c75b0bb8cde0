// The assembly as matvisu shows it: every occurrence in the colour the
// library decided for it, as a new XCAF document that the glTF export and
// the picture are both made from, and the glTF file written of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Quantity_Color.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>

namespace matvisu {

/// The colour of occurrences that show no material: a neutral grey, so that
/// a bare part stays visible and reads as "nothing decided".
constexpr std::uint32_t kBareGrey = 0x9e9e9e;

/// A face or a solid of a part that is an object of its own, or the rest of
/// the part: the faces no other object holds.
struct ShownObject {
  std::string name;
  std::size_t instance = 0; // its instance among those of its part
  TopoDS_Shape shape;       // a sub-shape of the part's shape, in the part's space;
                            // null for the rest
  std::optional<std::uint32_t> rgb; // 0xRRGGBB decided for it; none: bare
};

/// One occurrence and what it shows. An assembly has sons and no shape; a
/// part has a shape and may have objects.
struct ShownOccurrence {
  std::string name;
  std::string key;                  // its path as PathKey writes it
  TopLoc_Location location;         // placement in the father occurrence
  TopoDS_Shape shape;               // the part's shape; null for an assembly
  std::optional<std::uint32_t> rgb; // decided for the occurrence; none: bare
  std::vector<ShownOccurrence> sons;
  std::vector<ShownObject> objects;
};

/// The colour drawn for a decided colour, bare ones in kBareGrey.
std::uint32_t DrawnColour(const std::optional<std::uint32_t> &rgb);

/// 0xRRGGBB, an sRGB colour as `show` prints it, as Open CASCADE's colour.
Quantity_Color ColourOf(std::uint32_t rgb);

/// Meshes every part of `root` (parts met twice are meshed once) so that
/// both the export and the picture draw the same triangles. A part that
/// gets no triangle (no face, a shape without size, a mesher that fails)
/// is taken out of `root`: the paths of its occurrences are returned, as
/// reports write them ("/" for a root that is such a part).
std::vector<std::string> MeshParts(ShownOccurrence &root);

/// Closes an XCAF document when it goes: an open document is never freed,
/// its labels and attributes refer to one another.
class DocumentCloser {
public:
  explicit DocumentCloser(Handle(TDocStd_Document) document)
      : _Document(std::move(document)) {}
  ~DocumentCloser();
  DocumentCloser(const DocumentCloser &) = delete;
  DocumentCloser &operator=(const DocumentCloser &) = delete;

  const Handle(TDocStd_Document) & Get() const { return _Document; }

private:
  Handle(TDocStd_Document) _Document;
};

/// A new XCAF document holding `root` as its one free shape: a copy of every
/// assembly occurrence, each part once per colouring (its colour and its
/// objects' colours), in its drawn colour. A part with objects becomes an
/// assembly of pieces: one per object, of the faces it owns, and one of the
/// faces no object owns; a face belongs to the smallest object holding it
/// (a face object's colour shows over its solid's). So every piece is one
/// node of one colour in the glTF file. The document holds no other colour,
/// no material and no layer; the caller closes it (DocumentCloser). The
/// node of every occurrence but the root is named "NAME [KEY]", its name
/// and path key, so that a viewer maps what it draws to one occurrence,
/// also where a part is used many times. The piece of an object is named
/// "NAME [+I]": I is its instance below the part's occurrence, as parts
/// drawn alike share their pieces.
Handle(TDocStd_Document) BuildShownDocument(const ShownOccurrence &root);

/// "FILE: cannot write: why" when `fileName`, or the directory it would be
/// made in, cannot be written; "FILE: cannot write" and `what` otherwise.
/// Open CASCADE's writers only say that they failed.
std::string CannotWrite(const std::string &fileName, const std::string &what);

/// Writes `document` (meshed, as BuildShownDocument makes it) to `fileName`
/// as glTF, binary or with its buffer beside it (FILE.bin), in metres with
/// Y up as glTF wants; the document's lengths are millimetres. The JSON
/// file's buffer is named `bufferName` in it, the name it is to have once
/// renamed, unless that is "". False, with one line in `error`, when the
/// file cannot be written.
bool WriteGltf(const Handle(TDocStd_Document) & document, const std::string &fileName,
               bool binary, const std::string &bufferName, std::string &error);

} // namespace matvisu
