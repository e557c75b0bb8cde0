// The tests' IGES files written as text, entity by entity, for what Open
// CASCADE's IGES writer does not write: subfigure definitions (entity 308)
// placed by subfigure instances (entity 408), as other CAD systems write
// their assemblies.
#pragma once

#include <string>
#include <vector>

namespace matvisutest {

/// One IGES file in the making. Each call returns the directory entry
/// number (its first line's sequence number) that other entities refer to.
class IgesText {
public:
  /// A colour definition (314) of red, green and blue in percent; the value
  /// of a colour field that refers to it (minus its number).
  int Colour(double red, double green, double blue);
  /// The six faces of a box at the origin, each a bilinear B-spline
  /// surface (128), in the order -z, +z, -y, +y, -x, +x.
  std::vector<int> Box(double dx, double dy, double dz);
  /// A subfigure definition (308) named `name` of `entities`, nested
  /// `depth` deep (0 when it holds no instance).
  int Definition(const std::string &name, int depth, const std::vector<int> &entities);
  /// An instance (408) of `definition` moved by (x, y, z); named by a name
  /// property (406, form 15) unless `name` is empty.
  int Instance(int definition, double x, double y, double z, const std::string &name);
  /// Sets the colour field of entity `entity`: a Colour's value, or a
  /// predefined colour from 1 (black) to 8 (white).
  void SetColour(int entity, int colour);

  /// The whole file, in millimetres.
  std::string Text() const;

private:
  struct Entity {
    int type;
    int form;
    std::string parameters; // without the type and the closing ';'
    int colour;
    const char *status; // blank, subordinate, use and hierarchy flags
  };
  int Add(const Entity &entity);
  std::vector<Entity> _Entities; // entry 2n + 1 at n
};

} // namespace matvisutest
