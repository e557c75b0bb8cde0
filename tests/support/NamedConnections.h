// Material connections that tests call by name, so that expected results
// read as names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TestHierarchy.h"

namespace zortest {

/// Connections made on first use of their name; each is held with one
/// reference until this object goes.
class NamedConnections {
public:
  /// The connection called `name`, made on first use. No reference is added.
  ZORBaseUnknown *Get(const std::string &name) {
    ZOROmxSR<ZORBaseUnknown> &connection = _Connections[name];
    if (!connection)
      connection = MakeConnection();
    return connection.get();
  }

  /// The name of `connection`: "" for null, "?" for one not made here.
  std::string NameOf(ZORBaseUnknown *connection) const {
    if (!connection)
      return "";
    for (const auto &entry : _Connections)
      if (entry.second.get() == connection)
        return entry.first;
    return "?";
  }

  /// NameOf for each element, in order.
  std::vector<std::string> NamesOf(const ConnectionVector &connections) const {
    std::vector<std::string> names;
    for (const ZOROmxSR<ZORBaseUnknown> &connection : connections)
      names.push_back(NameOf(connection.get()));
    return names;
  }

  /// The reference count of every connection made so far, by name.
  std::map<std::string, unsigned long> RefCounts() const {
    std::map<std::string, unsigned long> counts;
    for (const auto &entry : _Connections)
      counts[entry.first] = RefCountOf(entry.second.get());
    return counts;
  }

private:
  std::map<std::string, ZOROmxSR<ZORBaseUnknown>> _Connections;
};

} // namespace zortest
