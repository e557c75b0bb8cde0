// The tree value of the matvisu client: one value per occurrence.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZORMatCoreAndCoveringTree.h"
#include "client/CountedInOneThread.h"
#include "client/Model.h"

namespace matvisu {

/// Interfaces an occurrence answers through QueryValueInterface: exactly one
/// of the first two, telling a part from an assembly, and the third, which
/// every occurrence answers (a node's own value is the nearest offering it).
constexpr GUID IID_MatvisuPart = {
    0x6d617476, 0x6973, 0x0001, {0x70, 0x61, 0x72, 0x74, 0x00, 0x00, 0x00, 0x01}};
constexpr GUID IID_MatvisuAssembly = {
    0x6d617476, 0x6973, 0x0002, {0x61, 0x73, 0x6d, 0x62, 0x00, 0x00, 0x00, 0x02}};
constexpr GUID IID_MatvisuOccurrence = {
    0x6d617476, 0x6973, 0x0003, {0x6f, 0x63, 0x63, 0x75, 0x00, 0x00, 0x00, 0x03}};

/// The occurrence at one instance path of a model. The library may hold
/// several value objects for one occurrence: they are the same (IsSameAs)
/// when their paths are equal. A value holds its father's value and its
/// instance there, not a copy of its path, so that a build of a million
/// occurrences makes one small block per value; the root's value shares
/// the model, so the model lives as long as any value or tree that needs
/// it. Each value made counts as progress (Progress::Advance): a build
/// makes them as it goes.
/// Its references are counted in one thread (CountedInOneThread).
class OccurrenceValue final : public CountedInOneThread<ZORMatTreeValue> {
public:
  /// A new value with one reference, which the returned holder keeps.
  static ZOROmxSR<OccurrenceValue> Make(std::shared_ptr<const Model> model,
                                        InstancePath path);
  /// The value of `node` or of the nearest node above it that has one (null
  /// allowed), or null. No reference is added.
  static OccurrenceValue *OfNode(ZORMatTreeStructure *node);

  /// The occurrence's path, made from the values above it.
  InstancePath Path() const;
  /// Whether the occurrence's path is `path`, read from the values above it.
  bool HasPath(const InstancePath &path) const;
  /// The instance of the father's reference that this occurrence is; none
  /// for the root.
  std::optional<std::size_t> Instance() const {
    return _Father ? std::optional(_Instance) : std::nullopt;
  }
  /// The index of the occurrence's reference in the model.
  std::size_t Reference() const { return _Reference; }

  /// One value per instance of the occurrence's reference, in file order.
  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) override;
  /// 1 for an assembly.
  unsigned char HasSonValues() override;
  /// 1 for the model's root only: coverings are given from it.
  unsigned char IsValidRoot() override;
  /// Cores: one connection per occurrence, at or below this one, whose
  /// reference carries a core, and one per occurrence below it whose
  /// instance carries its own, handed after the reference's (the library
  /// asks the root). Coverings: one per covering at or below this
  /// occurrence. Each path runs from this value down to the occurrence.
  HRESULT
  GetMatConnections(const ZORUnicodeString &kind,
                    std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                    std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths) override;
  /// IID_MatvisuPart or IID_MatvisuAssembly, and IID_MatvisuOccurrence: this
  /// value, with one reference.
  HRESULT QueryValueInterface(const GUID &iid, void **ppInterface) override;
  /// 1 when `other` is an occurrence of the same model at the same path.
  unsigned char IsSameAs(ZORMatTreeValue *other) override;
  /// The instance name; the reference name for the root.
  HRESULT GetDisplayName(ZORUnicodeString &name) override;
  /// The occurrence in context: one value per occurrence from the root down
  /// to this one. A new object with one reference for the caller, who
  /// releases it. `node` is not needed: the path is in the value.
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *node) override;
  /// 1, with a hash of the path: equal paths hash equally.
  unsigned char GetIdentityHash(std::size_t &hash) override;

private:
  OccurrenceValue(std::shared_ptr<const Model> model);
  OccurrenceValue(const OccurrenceValue &father, std::size_t instance);
  ZOROmxSR<OccurrenceValue> Son(std::size_t instance) const;
  struct CoreWalk;
  static std::vector<std::size_t> CoresPerReference(const Model &model);
  void AppendCores(CoreWalk &walk);
  void AppendInstanceCore(std::size_t assembly, CoreWalk &walk);
  void AppendCoverings(std::vector<ZOROmxSR<ZORBaseUnknown>> &connections,
                       std::vector<std::vector<ZOROmxSR<ZORMatTreeValue>>> &paths);

  std::shared_ptr<const Model> _SharedModel; // the root's only
  const Model *_Model;
  ZOROmxSR<OccurrenceValue> _Father; // null for the root
  std::uint32_t _Instance = 0;       // in the father's reference
  std::uint32_t _Depth = 0;          // the path's length
  std::size_t _Reference;
  std::size_t _Hash;
};

} // namespace matvisu
