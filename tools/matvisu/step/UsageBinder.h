// Open CASCADE's STEP reader, with every use of a product (a
// NEXT_ASSEMBLY_USAGE_OCCURRENCE) placed before the reader reaches it.
//
// The reader finds a use's placement by asking, for each use, for every
// entity that shares the part's and the assembly's representations, and by
// scanning every item of the assembly's representation: N uses of one part
// take a time that grows with N². Here one pass over the entities maps each
// representation to its product and its items, each use is placed by the
// reader's own rules (which representation is the child, the transformation
// and its units, computed by the reader's own functions), each child product
// is transferred once, and each use is bound in the transfer process. The
// reader then finds every use bound and does the rest (names, colours,
// layers, colours in context) as it always does.
//
// A use that is not of the usual form (several shape definitions, a
// relationship that is neither way round, no representation context, ...)
// is left unbound: the reader's own path places it.
#pragma once

#include <cstddef>

#include <STEPControl_ActorRead.hxx>
#include <Transfer_TransientProcess.hxx>

class STEPCAFControl_Reader;

namespace matvisu {

class UsageBinder : public STEPControl_ActorRead {
public:
  /// Binds the uses of the file at the first transfer of each transfer
  /// process, then transfers `start` as the plain actor does.
  Handle(Transfer_Binder)
      Transfer(const Handle(Standard_Transient) & start,
               const Handle(Transfer_TransientProcess) & process,
               const Message_ProgressRange &progress = Message_ProgressRange()) override;

  /// The uses bound before the reader ran, and those left to it.
  std::size_t BoundUses() const { return _Bound; }
  std::size_t UnboundUses() const { return _Unbound; }

private:
  void BindUses(const Handle(Transfer_TransientProcess) & process);

  const Transfer_TransientProcess *_BoundFor = nullptr;
  std::size_t _Bound = 0;
  std::size_t _Unbound = 0;
};

/// Makes `reader`, whose file is read, transfer through a new UsageBinder,
/// which it returns.
Handle(UsageBinder) InstallUsageBinder(STEPCAFControl_Reader &reader);

} // namespace matvisu
