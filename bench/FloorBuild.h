// The floor of a build: what any implementation must ask of the client, and
// one minimal node per object, with no look-up and no reference counting.
#pragma once

#include "BenchClient.h"

namespace zorbench {

struct MinimalNode;

/// Asks the root value for both kinds of connections, then asks every
/// object that a covering tree holds for its son values once, making one
/// minimal node per such object (the model says which objects, so nothing
/// is looked up). The connection vectors are dropped before returning, as a
/// build drops them.
MinimalNode *BuildFloor(const BenchClient &client, ZORMatTreeValue *rootValue);
/// Frees what BuildFloor made.
void ReleaseFloor(MinimalNode *root);

} // namespace zorbench
