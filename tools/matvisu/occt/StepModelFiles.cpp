#include "occt/StepModelFiles.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <XCAFApp_Application.hxx>

#include <filesystem>

#include "client/ModelWriter.h"
#include "step/StepReader.h"

namespace matvisu {

bool ReadStepAgain(const std::string &fileName, const Model &model,
                   Handle(TDocStd_Document) & document, XcafModel &xcaf,
                   std::string &error, bool &badFile) {
  Message::DefaultMessenger()->ChangePrinters().Clear();
  badFile = true;
  if (!ReadStepDocument(fileName, document, error) ||
      !xcaf.Build(document, std::filesystem::path(fileName).stem().string(), error)) {
    error = fileName + ": " + error;
    return false;
  }
  badFile = false;
  if (ModelJson(xcaf.GetModel()) != ModelJson(model)) {
    error = fileName + ": the STEP reader made another model the second time";
    return false;
  }
  return true;
}

bool WriteStepModel(const std::string &modelFile, const Model &read, const Model &edited,
                    StepSchema schema, const std::string &stepFile, std::string &error,
                    bool &badFile) {
  Handle(TDocStd_Document) document;
  XcafModel xcaf;
  const bool done =
      ReadStepAgain(modelFile, read, document, xcaf, error, badFile) &&
      WriteEditedStep(document, xcaf, edited, schema, stepFile, error, badFile);
  if (!document.IsNull())
    XCAFApp_Application::GetApplication()->Close(document);
  return done;
}

} // namespace matvisu
