// The read itself, in this process: what the text and the parsed entities
// show before Open CASCADE transfers them. The child process that runs it
// for LoadStepModelFile is in StepChildReader.cpp.
#include "step/StepReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_InterfaceModel.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <XCAFApp_Application.hxx>
#include <XSControl_WorkSession.hxx>

#include "client/StepHeader.h"
#include "step/IgesReader.h"
#include "step/StepProgress.h"
#include "step/UsageBinder.h"

namespace matvisu {
namespace {

// ---- What the text shows before Open CASCADE parses it -----------------

constexpr std::size_t kEndsRead = 4096;

// Returns false so that a check can set its message and fail in one expression, also on the right
// of an ||.
bool Fail(std::string &error, std::string what) {
  error = std::move(what);
  return false;
}

std::string Trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Empty, binary, foreign and cut-off files are told apart from their first
// and last few kilobytes (and the blanks before the header), which the
// parser would report less clearly.
bool CheckStepText(const std::string &fileName, std::string &error) {
  // Opened at its end so that tellg gives the size, from which both buffers are cut. A file
  // shorter than a buffer is read whole into it, so for 100 bytes start and end hold the same
  // text.
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file)
    return Fail(error, std::string("cannot read: ") + std::strerror(errno));
  const std::streamoff size = file.tellg();
  if (size <= 0)
    return Fail(error, "empty file");
  // The start as far as it tells a STEP file, and at least its first
  // kilobytes, in which binary data shows.
  const std::streamoff startSize = static_cast<std::streamoff>(
      std::max(kEndsRead, StepHeaderRecogniser::kDecidedWithin));
  std::string start(static_cast<std::size_t>(std::min(size, startSize)), '\0');
  std::string end(static_cast<std::size_t>(std::min<std::streamoff>(size, kEndsRead)),
                  '\0');
  file.seekg(0);
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  file.seekg(size - static_cast<std::streamoff>(end.size()));
  file.read(end.data(), static_cast<std::streamsize>(end.size()));
  if (!file)
    return Fail(error, std::string("cannot read: ") + std::strerror(errno));
  // Only a zero byte within the first 4096 counts as binary. Without one, find returns npos, which
  // is larger than kEndsRead, so the test passes.
  if (start.find('\0') < kEndsRead)
    return Fail(error, "binary data, not a STEP file");
  if (RecogniseStepStart(start) != StepStart::Step)
    return Fail(error, "not a STEP file: it does not start with ISO-10303-21;");
  // Blanks and line ends may follow the end mark, so they are cut before the comparison.
  const std::string last = Trimmed(end);
  static const std::string endMark = "END-ISO-10303-21;";
  if (last.size() < endMark.size() ||
      last.compare(last.size() - endMark.size(), endMark.size(), endMark) != 0)
    return Fail(error, "truncated: it does not end with END-ISO-10303-21;");
  return true;
}

// ---- What the parsed entities show ---------------------------------------

// The first syntax error the parser noted, as it words it.
bool CheckSyntax(const Handle(Interface_InterfaceModel) & model, std::string &error) {
  const Handle(Interface_Check) &check = model->GlobalCheck();
  if (check.IsNull() || check->NbFails() == 0)
    return true;
  // Only the first failure is told, since error holds one line; the parser's own prefix is cut so
  // that the message does not name the problem twice.
  std::string message = check->CFail(1);
  static const std::string prefix = "Undefined Parsing: ";
  if (message.rfind(prefix, 0) == 0)
    message.erase(0, prefix.size());
  return Fail(error, "malformed STEP: " + message);
}

// Each link from the definition to the name may be null, and any null one gives "unnamed", so that
// an error message can be built for incomplete products too.
std::string ProductName(const Handle(StepBasic_ProductDefinition) & definition) {
  if (definition->Formation().IsNull() || definition->Formation()->OfProduct().IsNull() ||
      definition->Formation()->OfProduct()->Name().IsNull())
    return "unnamed";
  return definition->Formation()->OfProduct()->Name()->ToCString();
}

// The reader recurses through assembly usages without a guard: a product
// that contains itself would exhaust its stack.
bool CheckNoProductContainsItself(const Handle(Interface_InterfaceModel) & model,
                                  std::string &error) {
  // Products are keyed by their number in the model, which identifies an entity. A use without
  // both ends adds no edge, as it cannot close a loop.
  std::map<Standard_Integer, std::vector<Handle(StepBasic_ProductDefinition)>> sons;
  std::map<Standard_Integer, Handle(StepBasic_ProductDefinition)> definitions;
  for (Standard_Integer number = 1; number <= model->NbEntities(); ++number) {
    auto usage =
        Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(model->Value(number));
    if (usage.IsNull() || usage->RelatingProductDefinition().IsNull() ||
        usage->RelatedProductDefinition().IsNull())
      continue;
    const Standard_Integer father = model->Number(usage->RelatingProductDefinition());
    sons[father].push_back(usage->RelatedProductDefinition());
    definitions[father] = usage->RelatingProductDefinition();
  }
  enum class Mark { Open, Done };
  std::map<Standard_Integer, Mark> marks;
  for (const auto &[start, unused] : sons) {
    if (marks.count(start))
      continue;
    // A depth-first walk with its own stack, so a deep assembly does not use up the call stack.
    // Each entry holds a product and the index of its next son. Open marks the products on the
    // path from start to the top of the stack, and Done those whose sons are all walked, so a
    // shared subassembly is walked once.
    std::vector<std::pair<Standard_Integer, std::size_t>> open{{start, 0}};
    marks[start] = Mark::Open;
    while (!open.empty()) {
      auto &[definition, next] = open.back();
      // This adds an empty list for a product without sons. The outer loop is walking the same
      // map, which is fine because an insertion into a std::map leaves its iterators and
      // references valid.
      const auto &itsSons = sons[definition];
      if (next == itsSons.size()) {
        marks[definition] = Mark::Done;
        open.pop_back();
        continue;
      }
      // The index moves on before a son is pushed: emplace_back may move the stack's entries,
      // after which definition and next must not be used.
      const Handle(StepBasic_ProductDefinition) &son = itsSons[next++];
      const Standard_Integer number = model->Number(son);
      auto mark = marks.find(number);
      if (mark == marks.end()) {
        marks[number] = Mark::Open;
        open.emplace_back(number, 0);
      } else if (mark->second == Mark::Open) {
        // A son that is still open lies on the current path, so the loop runs from its entry to
        // the top of the stack. If A uses B and B uses A, the stack holds A and B when A comes up
        // again, and the message reads "A > B > A". A son marked Done is no loop and is passed
        // over.
        std::string chain;
        auto first = std::find_if(open.begin(), open.end(), [&](const auto &entry) {
          return entry.first == number;
        });
        for (auto entry = first; entry != open.end(); ++entry)
          chain += ProductName(definitions[entry->first]) + " > ";
        return Fail(error, "the assembly contains itself: " + chain + ProductName(son));
      }
    }
  }
  return true;
}

// MATVISU_STEP_READER=plain: Open CASCADE's reader alone, to compare with.
bool PlainReaderAsked() {
  const char *reader = std::getenv("MATVISU_STEP_READER");
  return reader && std::strcmp(reader, "plain") == 0;
}

} // namespace

bool ReadStepDocument(const std::string &fileName, Handle(TDocStd_Document) & document,
                      std::string &error, StepUses *uses,
                      Handle(XSControl_WorkSession) * session) {
  // An IGES file is told by its name alone and takes none of the STEP checks below; uses and
  // session stay as the caller set them.
  if (IsIgesFileName(fileName))
    return ReadIgesDocument(fileName, document, error);
  if (!CheckStepText(fileName, error))
    return false;
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  reader.SetSHUOMode(true); // without it, colours of occurrences in context are dropped
  StepProgress::Begin("parsing " + fileName, "bytes");
  if (reader.ReadFile(fileName.c_str()) != IFSelect_RetDone) {
    // A failed parse may still leave a model, whose first noted error says more than the general
    // message below.
    const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
    if (!model.IsNull() && !CheckSyntax(model, error))
      return false;
    return Fail(error, "malformed STEP: the file cannot be parsed");
  }
  const Handle(Interface_InterfaceModel) model = reader.Reader().Model();
  // A parse that counts as done can have noted failures too, so the syntax is checked here as
  // well. The check for loops has to come before Transfer, which recurses through the assembly.
  if (!CheckSyntax(model, error) || !CheckNoProductContainsItself(model, error))
    return false;
  // The binder must be in place before Transfer starts. It is null when the plain reader is asked
  // for, and uses is then left untouched.
  const Handle(UsageBinder) binder =
      PlainReaderAsked() ? nullptr : InstallUsageBinder(reader);
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  StepProgress::Begin(kTransferStep, "entities");
  // Progress is scaled to the number of entities: at a quarter of the work on 8000 entities, the
  // count sent is 2000.
  Handle(TransferProgress) progress =
      new TransferProgress(static_cast<std::size_t>(model->NbEntities()));
  const bool transferred = reader.Transfer(document, progress->Start());
  if (uses && binder)
    *uses = {binder->BoundUses(), binder->UnboundUses()};
  // The session is handed over before the result is looked at, so the caller gets it after a
  // transfer that gave no shape as well.
  if (session)
    *session = reader.Reader().WS();
  return transferred || Fail(error, "no shape in the file");
}

} // namespace matvisu
