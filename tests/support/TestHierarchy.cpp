/*
 * Answers the tree library's calls from tables held in memory, so that a test can declare a model
 * by names. The tables sit in one shared state: the hierarchy's methods write them, while a value
 * object carries just its name and a pointer to the state and looks its answers up when asked. A
 * later change therefore shows in values already handed out. Values and logged connections share
 * ownership of the state, so they can still answer or record their destruction after the hierarchy
 * has gone.
 */
#include "TestHierarchy.h"

#include <functional>
#include <new>

namespace zortest {

struct ConnectionEntry {
  ZOROmxSR<ZORBaseUnknown> connection;
  std::vector<std::string> path;
};

struct HierarchyState {
  std::map<std::string, std::vector<std::string>> sons;
  // A name without an entry gets its answer from its son list.
  std::map<std::string, bool> hasSonValuesAnswer;
  std::map<std::string, std::vector<GUID>> interfaces;
  std::map<std::string, std::vector<ConnectionEntry>> connections; // by kind
  std::map<std::string, TestHierarchy::Longer> mismatched;         // by kind
  std::map<std::string, bool> refusedRoots;
  std::map<std::string, CallCounts> calls;
  std::vector<std::string> released;
  bool loggingReleases = true;

  void LogRelease(const std::string &name) {
    if (loggingReleases)
      released.push_back(name);
  }
  bool hashing = false;
  // The pair is whether the value answers, then the hash it gives.
  std::map<std::string, std::pair<bool, std::size_t>> hashOverrides;
  bool keepingValueObjects = false;
  // Each holds the state: the hierarchy's end breaks the cycle.
  std::map<std::string, ZOROmxSR<ZORMatTreeValue>> keptValueObjects;

  // `self` must own this very state: each new value keeps a share of it, which a plain `this`
  // could not give.
  ZOROmxSR<ZORMatTreeValue> MakeValue(std::shared_ptr<HierarchyState> self,
                                      const std::string &name) {
    if (name.empty())
      return nullptr;
    if (!keepingValueObjects)
      return NewValue(std::move(self), name);
    // The look-up inserts a null entry before the value is made. If making it throws, the null
    // stays and the next call tries again.
    ZOROmxSR<ZORMatTreeValue> &kept = keptValueObjects[name];
    if (!kept)
      kept = NewValue(std::move(self), name);
    return kept;
  }

  // A value that cannot be made is reported as the standard containers
  // report it, not handed out as a null son.
  static ZOROmxSR<ZORMatTreeValue> NewValue(std::shared_ptr<HierarchyState> self,
                                            const std::string &name) {
    // Adopt takes over the new object's own first reference, so the caller's pointer is the only
    // one holding it.
    ZOROmxSR<ZORMatTreeValue> value =
        ZOROmxSR<ZORMatTreeValue>::Adopt(new TestValue(std::move(self), name));
    if (!value)
      throw std::bad_alloc();
    return value;
  }
};

namespace {

// A connection that records its destruction.
class ReleaseLoggedConnection : public ZORBaseUnknown {
public:
  ReleaseLoggedConnection(std::shared_ptr<HierarchyState> state, std::string name)
      : _State(std::move(state)), _Name(std::move(name)) {}
  ~ReleaseLoggedConnection() override { _State->LogRelease(_Name); }

private:
  std::shared_ptr<HierarchyState> _State;
  std::string _Name;
};

} // namespace

TestValue::TestValue(std::shared_ptr<HierarchyState> state, std::string name)
    : _State(std::move(state)), _Name(std::move(name)) {}

TestValue::~TestValue() { _State->LogRelease(_Name); }

// Counters belong to the name, not the value object. The first call for a name inserts its zeroed
// entry and so allocates.
CallCounts &TestValue::Counts() { return _State->calls[_Name]; }

// Sons are appended without clearing the vector. An undeclared name gets an empty list here, which
// makes it a leaf, and an empty son name gives a null element.
HRESULT TestValue::GetSonValues(std::vector<ZOROmxSR<ZORMatTreeValue>> &sonValues) {
  ++Counts().getSonValues;
  for (const std::string &son : _State->sons[_Name])
    sonValues.push_back(_State->MakeValue(_State, son));
  return S_OK;
}

unsigned char TestValue::HasSonValues() {
  ++Counts().hasSonValues;
  auto answer = _State->hasSonValuesAnswer.find(_Name);
  if (answer != _State->hasSonValuesAnswer.end())
    return answer->second ? 1 : 0;
  return _State->sons[_Name].empty() ? 0 : 1;
}

unsigned char TestValue::IsValidRoot() {
  ++Counts().isValidRoot;
  return _State->refusedRoots[_Name] ? 0 : 1;
}

// The answer does not depend on which value is asked. Connection and path are appended in pairs,
// so equal indices belong together until a mismatch is applied: with two registered connections,
// Longer::Paths gives two connections and three paths.
HRESULT TestValue::GetMatConnections(const ZORUnicodeString &kind,
                                     ConnectionVector &connections, PathList &paths) {
  ++Counts().getMatConnections;
  const std::string kindName = kind.ConvertToUtf8();
  for (const ConnectionEntry &entry : _State->connections[kindName]) {
    connections.push_back(entry.connection);
    ValueVector path;
    for (const std::string &name : entry.path)
      path.push_back(_State->MakeValue(_State, name));
    paths.push_back(std::move(path));
  }
  auto mismatch = _State->mismatched.find(kindName);
  if (mismatch == _State->mismatched.end())
    return S_OK;
  if (mismatch->second == TestHierarchy::Longer::Paths)
    paths.push_back(ValueVector{_State->MakeValue(_State, _Name)});
  else
    connections.push_back(MakeConnection());
  return S_OK;
}

// A match hands the new component's first reference to the caller. Without a match the output
// pointer is left as it was.
HRESULT TestValue::QueryValueInterface(const GUID &iid, void **ppInterface) {
  ++Counts().queryValueInterface;
  for (const GUID &offered : _State->interfaces[_Name])
    if (offered == iid) {
      *ppInterface = static_cast<IUnknown *>(new ZORBaseUnknown);
      return S_OK;
    }
  return E_NOINTERFACE;
}

// States are compared by address, so equal names in two hierarchies are different objects. A null
// or foreign value fails the cast and answers 0.
unsigned char TestValue::IsSameAs(ZORMatTreeValue *other) {
  ++Counts().isSameAs;
  auto *otherValue = dynamic_cast<TestValue *>(other);
  return otherValue && otherValue->_State == _State && otherValue->_Name == _Name;
}

HRESULT TestValue::GetDisplayName(ZORUnicodeString &name) {
  ++Counts().getDisplayName;
  name = ZORUnicodeString(_Name);
  return S_OK;
}

ZOROmbObjectInContext *TestValue::ComputeCOIC(ZORMatTreeStructure *) {
  ++Counts().computeCOIC;
  return new ZOROmbObjectInContext({ZOROmxSR<ZORBaseUnknown>(this)});
}

// This call is not counted. With hashing off, `hash` is left untouched. An override may give two
// names the same hash, say 7 for both, while IsSameAs still tells them apart.
unsigned char TestValue::GetIdentityHash(std::size_t &hash) {
  if (!_State->hashing)
    return 0;
  auto forced = _State->hashOverrides.find(_Name);
  if (forced != _State->hashOverrides.end()) {
    hash = forced->second.second;
    return forced->second.first ? 1 : 0;
  }
  hash = std::hash<std::string>()(_Name);
  return 1;
}

TestHierarchy::TestHierarchy() : _State(std::make_shared<HierarchyState>()) {}

// Kept values own the state that holds them, so without this clearing neither would ever be freed.
// The pointer is null once the hierarchy has been moved from.
TestHierarchy::~TestHierarchy() {
  if (_State)
    _State->keptValueObjects.clear();
}

TestHierarchy &TestHierarchy::operator=(TestHierarchy &&other) {
  if (this != &other) {
    // The old state's cycle must be broken before its pointer is replaced; afterwards nothing here
    // could reach it.
    _State->keptValueObjects.clear();
    _State = std::move(other._State);
  }
  return *this;
}

// Switching off drops only the references held here: a value held elsewhere lives on, and the next
// request for its name makes another object.
void TestHierarchy::KeepValueObjects(bool keeping) {
  _State->keepingValueObjects = keeping;
  if (!keeping)
    _State->keptValueObjects.clear();
}

TestHierarchy &TestHierarchy::Add(const std::string &name,
                                  const std::vector<std::string> &sons) {
  _State->sons[name] = sons;
  return *this;
}

ZOROmxSR<ZORMatTreeValue> TestHierarchy::Value(const std::string &name) const {
  return _State->MakeValue(_State, name);
}

ValueVector TestHierarchy::Path(const std::vector<std::string> &names) const {
  ValueVector path;
  for (const std::string &name : names)
    path.push_back(Value(name));
  return path;
}

// Holds its own reference to the connection. The path is stored as names and turned into values at
// each GetMatConnections.
void TestHierarchy::Connect(const std::string &kind, ZORBaseUnknown *connection,
                            const std::vector<std::string> &path) {
  _State->connections[kind].push_back({ZOROmxSR<ZORBaseUnknown>(connection), path});
}

// A mismatch set for the kind stays in force.
void TestHierarchy::ClearConnections(const std::string &kind) {
  _State->connections.erase(kind);
}

void TestHierarchy::MismatchVectors(const std::string &kind, Longer longer) {
  _State->mismatched[kind] = longer;
}

void TestHierarchy::RefuseRoot(const std::string &name) {
  _State->refusedRoots[name] = true;
}

void TestHierarchy::AnswerHasSonValues(const std::string &name, bool answer) {
  _State->hasSonValuesAnswer[name] = answer;
}

void TestHierarchy::OfferInterface(const std::string &name, const GUID &iid) {
  _State->interfaces[name].push_back(iid);
}

void TestHierarchy::EnableIdentityHash(bool enabled) { _State->hashing = enabled; }

void TestHierarchy::OverrideIdentityHash(const std::string &name, bool answers,
                                         std::size_t hash) {
  _State->hashOverrides[name] = {answers, hash};
}

// This refers to the live record, which grows as further objects die; copy it to compare two
// moments.
const std::vector<std::string> &TestHierarchy::Released() const {
  return _State->released;
}

ZOROmxSR<ZORBaseUnknown> TestHierarchy::LoggedConnection(const std::string &name) const {
  return ZOROmxSR<ZORBaseUnknown>::Adopt(new ReleaseLoggedConnection(_State, name));
}

// Asking about an uncalled name inserts a zeroed entry. The reference follows later calls, until
// ResetCalls erases the entry.
const CallCounts &TestHierarchy::Calls(const std::string &name) const {
  return _State->calls[name];
}

// The sum is a snapshot. A counter added to CallCounts must be added here too, or the total will
// miss it.
CallCounts TestHierarchy::TotalCalls() const {
  CallCounts total;
  for (const auto &entry : _State->calls) {
    const CallCounts &calls = entry.second;
    total.getSonValues += calls.getSonValues;
    total.hasSonValues += calls.hasSonValues;
    total.isValidRoot += calls.isValidRoot;
    total.getMatConnections += calls.getMatConnections;
    total.queryValueInterface += calls.queryValueInterface;
    total.isSameAs += calls.isSameAs;
    total.getDisplayName += calls.getDisplayName;
    total.computeCOIC += calls.computeCOIC;
  }
  return total;
}

void TestHierarchy::ResetCalls() { _State->calls.clear(); }

void TestHierarchy::ResetReleased() { _State->released.clear(); }

void TestHierarchy::LogReleases(bool logging) { _State->loggingReleases = logging; }

ZOROmxSR<ZORBaseUnknown> MakeConnection() {
  return ZOROmxSR<ZORBaseUnknown>::Adopt(new ZORBaseUnknown);
}

// A value that is not a TestValue also gives "".
std::vector<std::string> NamesOf(const ValueVector &values) {
  std::vector<std::string> names;
  for (const ZOROmxSR<ZORMatTreeValue> &value : values) {
    auto *testValue = dynamic_cast<TestValue *>(value.get());
    names.push_back(testValue ? testValue->Name() : "");
  }
  return names;
}

// Release returns the count left after it, which is the count before AddRef: 2 goes to 3, then
// back to the 2 returned. `component` must not be null.
unsigned long RefCountOf(ZORBaseUnknown *component) {
  component->AddRef();
  return component->Release();
}

} // namespace zortest
