// The shared test client: an in-memory object hierarchy whose values count
// the calls they receive, and can be told to answer oddly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZORMatCoreAndCoveringTree.h"

namespace zortest {

using ValueVector = std::vector<ZOROmxSR<ZORMatTreeValue>>;
using ConnectionVector = std::vector<ZOROmxSR<ZORBaseUnknown>>;
using PathList = std::vector<ValueVector>;

constexpr const char *kCore = "dsc_mat_cnx_Core";
constexpr const char *kCovering = "dsc_mat_cnx_Covering";

/// Calls one object's values received, summed over all its value objects.
struct CallCounts {
  int getSonValues = 0;
  int hasSonValues = 0;
  int isValidRoot = 0;
  int getMatConnections = 0;
  int queryValueInterface = 0;
  int isSameAs = 0;
  int getDisplayName = 0;
  int computeCOIC = 0;
};

struct HierarchyState;

/// A value of the test client: one object of a TestHierarchy, by name. Unless
/// told to keep them, every call to TestHierarchy::Value makes a new value
/// object, so identity (IsSameAs) and component identity (ZORComCmp) differ
/// as in a real client.
class TestValue : public ZORMatTreeValue {
public:
  TestValue(std::shared_ptr<HierarchyState> state, std::string name);
  ~TestValue() override;

  HRESULT GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) override;
  unsigned char HasSonValues() override;
  unsigned char IsValidRoot() override;
  HRESULT GetMatConnections(const ZORUnicodeString &kind, ConnectionVector &connections,
                            PathList &paths) override;
  HRESULT QueryValueInterface(const GUID &iid, void **ppInterface) override;
  unsigned char IsSameAs(ZORMatTreeValue *other) override;
  HRESULT GetDisplayName(ZORUnicodeString &name) override;
  ZOROmbObjectInContext *ComputeCOIC(ZORMatTreeStructure *node) override;
  unsigned char GetIdentityHash(std::size_t &hash) override;

  const std::string &Name() const { return _Name; }
  /// Exposes the protected typing operations to tests.
  HRESULT CallSetType(ZORMatTreeValueType type) { return SetType(type); }
  unsigned char CallHaveSameType(ZORMatTreeValue *other) { return HaveSameType(other); }

private:
  CallCounts &Counts();
  std::shared_ptr<HierarchyState> _State;
  std::string _Name;
};

/// An object hierarchy declared by names. An object named in a son list but
/// never declared is a leaf; the empty name stands for a null value (in son
/// lists and in connection paths).
class TestHierarchy {
public:
  TestHierarchy();
  ~TestHierarchy();
  TestHierarchy(TestHierarchy &&) = default;
  TestHierarchy &operator=(TestHierarchy &&other);

  /// Declares `name` with these sons, in order (replacing earlier sons).
  TestHierarchy &Add(const std::string &name, const std::vector<std::string> &sons);
  /// A new value object for `name` (null for ""), one reference held.
  ZOROmxSR<ZORMatTreeValue> Value(const std::string &name) const;
  /// Values for each name, in order.
  ValueVector Path(const std::vector<std::string> &names) const;

  /// Registers a connection of `kind` ending at the last object of `path`;
  /// GetMatConnections of any value answers every connection of its kind.
  void Connect(const std::string &kind, ZORBaseUnknown *connection,
               const std::vector<std::string> &path);
  /// Forgets every connection of `kind` registered so far.
  void ClearConnections(const std::string &kind);
  /// Which vector a mismatched GetMatConnections makes longer.
  enum class Longer { Paths, Connections };
  /// Makes GetMatConnections of `kind` append one element more to `longer`
  /// (a path of the root alone, or a new connection) than to the other.
  void MismatchVectors(const std::string &kind, Longer longer = Longer::Paths);
  /// IsValidRoot of `name` answers no.
  void RefuseRoot(const std::string &name);
  /// HasSonValues of `name` answers `answer` instead of "has declared sons".
  void AnswerHasSonValues(const std::string &name, bool answer);
  /// QueryValueInterface of `name` hands out a new component for `iid`.
  void OfferInterface(const std::string &name, const GUID &iid);
  /// While `keeping`, every call hands out one value object per name, as a
  /// client that caches its values; otherwise each call makes a new one.
  void KeepValueObjects(bool keeping);
  /// Makes GetIdentityHash answer yes with a hash of the object's name.
  void EnableIdentityHash(bool enabled);
  /// While identity hashes are enabled, GetIdentityHash of `name` answers
  /// `answers` with `hash` instead: for colliding hashes, or a value without
  /// hash among hashing ones.
  void OverrideIdentityHash(const std::string &name, bool answers, std::size_t hash);

  /// The names of the value objects destroyed so far, in order, and of the
  /// connections made by LoggedConnection.
  const std::vector<std::string> &Released() const;
  /// A new component standing for a material connection, one reference
  /// held, whose destruction Released() records as `name`.
  ZOROmxSR<ZORBaseUnknown> LoggedConnection(const std::string &name) const;
  /// Forgets what Released() recorded so far.
  void ResetReleased();
  /// While not `logging`, destructions are not recorded: the record
  /// allocates, and a test that fails allocations needs releases that do
  /// not.
  void LogReleases(bool logging);

  /// Calls received by `name`'s values so far.
  const CallCounts &Calls(const std::string &name) const;
  /// Calls received by every value so far.
  CallCounts TotalCalls() const;
  void ResetCalls();

private:
  std::shared_ptr<HierarchyState> _State;
};

/// A new plain component standing for a material connection.
ZOROmxSR<ZORBaseUnknown> MakeConnection();

/// The names of `values`, "" for a null element.
std::vector<std::string> NamesOf(const ValueVector &values);

/// The reference count of `component`, read without changing it.
unsigned long RefCountOf(ZORBaseUnknown *component);

/// For its lifetime, the next `count` component allocations succeed and all
/// later ones yield null; its end lifts the limit, also when a test fails.
class FailingAllocations {
public:
  explicit FailingAllocations(long count) { ZORFailComponentAllocationsAfter(count); }
  ~FailingAllocations() { ZORFailComponentAllocationsAfter(-1); }
  FailingAllocations(const FailingAllocations &) = delete;
  FailingAllocations &operator=(const FailingAllocations &) = delete;
};

} // namespace zortest
