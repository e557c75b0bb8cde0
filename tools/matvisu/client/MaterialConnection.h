// The material connections of the matvisu client: the components the
// library stores on the nodes where they end and hands back when it
// resolves which material an occurrence shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <typeinfo>

#include "ZORMatCoreAndCoveringTree.h"
#include "client/CountedInOneThread.h"
#include "client/Model.h"
#include "client/OccurrenceValue.h"

namespace matvisu {

enum class ConnectionKind { Core, Covering };

/// One material applied to one occurrence. The library only counts
/// references on it (in one thread: CountedInOneThread); the client reads
/// it back to say what is shown and why.
class MaterialConnection final : public CountedInOneThread<ZORBaseUnknown> {
public:
  /// `source` says where the material was applied: for a core, the index of
  /// the reference that carries it; for a covering, its index in
  /// Model::coverings. `endsOn` (not null) is the occurrence the connection
  /// ends on; the connection holds a reference on it.
  MaterialConnection(ConnectionKind kind, std::size_t material, std::size_t source,
                     OccurrenceValue *endsOn)
      : _Kind(kind), _Material(static_cast<std::uint32_t>(material)),
        _Source(static_cast<std::uint32_t>(source)), _EndsOn(endsOn) {}
  /// The core of one instance: `assembly` is the index of the reference
  /// that holds the instance, `instance` its index there.
  static MaterialConnection *InstanceCore(std::size_t material, std::size_t assembly,
                                          std::size_t instance, OccurrenceValue *endsOn) {
    auto *connection =
        new MaterialConnection(ConnectionKind::Core, material, assembly, endsOn);
    connection->_Instance = static_cast<std::uint32_t>(instance);
    return connection;
  }

  ConnectionKind Kind() const { return _Kind; }
  std::size_t Material() const { return _Material; }
  std::size_t Source() const { return _Source; }
  /// The path of the occurrence it ends on, made anew.
  InstancePath EndsOn() const { return _EndsOn->Path(); }
  /// Whether it ends on the occurrence at `path`; no path is made.
  bool EndsOn(const InstancePath &path) const { return _EndsOn->HasPath(path); }
  /// For the core of one instance, its index in the reference Source().
  std::optional<std::size_t> OfInstance() const {
    return _Instance ? std::optional<std::size_t>(*_Instance) : std::nullopt;
  }

  /// `connection` as a MaterialConnection, or null for anything else. No
  /// reference is added.
  static MaterialConnection *From(ZORBaseUnknown *connection) {
    // The class is final: its type alone tells, without a search of the
    // hierarchy (a report asks this of every connection it writes).
    return connection && typeid(*connection) == typeid(MaterialConnection)
               ? static_cast<MaterialConnection *>(connection)
               : nullptr;
  }

private:
  // Indices in 32 bits: a build makes a connection for most occurrences,
  // and glibc's blocks of 64 bytes hold one.
  ConnectionKind _Kind;
  std::uint32_t _Material;
  std::uint32_t _Source;
  std::optional<std::uint32_t> _Instance;
  // A value, not a copy of its path: the value is the one its node holds.
  ZOROmxSR<OccurrenceValue> _EndsOn;
};

static_assert(sizeof(MaterialConnection) <= 56, "a connection outgrew its block");

} // namespace matvisu
