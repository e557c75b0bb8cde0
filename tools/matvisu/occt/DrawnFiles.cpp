/*
 * Draws a STEP file's picture in the child process that read it, so that one read serves both.
 * LoadDrawnStepFile keeps the child's reader in a map under the file's name; DrawFile takes it
 * out, sends it a JSON request and turns the JSON answer into a status and messages. The load must
 * therefore come first, under the same name, and one load serves one picture. DrawJob is the
 * child's end of that exchange. The child writes to a partial file, which the parent commits only
 * when the status is Done.
 */
#include "occt/DrawnFiles.h"

#include <cctype>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "client/ModelWriter.h"
#include "client/PartialFile.h"
#include "step/StepReader.h"

namespace matvisu {
namespace {

using Json = nlohmann::json;

// The child kept for each file read to be drawn, until its one picture.
std::map<std::string, StepDocumentKeeping> &DrawnFiles() {
  static std::map<std::string, StepDocumentKeeping> files;
  return files;
}

std::string RequestText(const PictureRequest &request) {
  const PictureSettings &settings = request.settings;
  // The keys and types must match what ParsedRequest reads: a key missing here makes its at()
  // throw in the child. Enumerations travel as their integer values.
  return Json{{"format", static_cast<int>(request.format)},
              {"modelFile", request.modelFile},
              {"outputFile", request.outputFile},
              {"bufferName", request.bufferName},
              {"width", settings.width},
              {"height", settings.height},
              {"unlit", settings.unlit},
              {"background", settings.background},
              {"viewpoint", static_cast<int>(settings.viewpoint)},
              {"edges", settings.edges},
              {"editedModel", request.editedModel}}
      .dump();
}

// The parent wrote the text: it parses.
PictureRequest ParsedRequest(const std::string &text) {
  const Json json = Json::parse(text);
  PictureRequest request;
  request.format = static_cast<PictureFormat>(json.at("format").get<int>());
  request.modelFile = json.at("modelFile").get<std::string>();
  request.outputFile = json.at("outputFile").get<std::string>();
  request.bufferName = json.at("bufferName").get<std::string>();
  PictureSettings &settings = request.settings;
  settings.width = json.at("width").get<int>();
  settings.height = json.at("height").get<int>();
  settings.unlit = json.at("unlit").get<bool>();
  settings.background = json.at("background").get<std::uint32_t>();
  settings.viewpoint = static_cast<Viewpoint>(json.at("viewpoint").get<int>());
  settings.edges = json.at("edges").get<bool>();
  request.editedModel = json.at("editedModel").get<std::string>();
  return request;
}

// What the child does once asked: the picture, and its status and lines.
std::string DrawJob(const Handle(TDocStd_Document) &, const XcafModel &xcaf,
                    const std::string &request) {
  std::string error, warning;
  const PictureStatus status = DrawDocument(xcaf, ParsedRequest(request), error, warning);
  return Json{
      {"status", static_cast<int>(status)}, {"error", error}, {"warning", warning}}
      .dump();
}

PictureStatus AnswerOf(const std::string &answer, std::string &error,
                       std::string &warning) {
  // With exceptions off, text that is not JSON gives a discarded value, and contains() is false
  // for JSON that is not an object, so both end in Failed rather than in a throw.
  const Json json = Json::parse(answer, nullptr, false);
  if (json.is_discarded() || !json.contains("status")) {
    error = "the STEP reader's answer is not one it gives";
    return PictureStatus::Failed;
  }
  error = json.value("error", "");
  warning = json.value("warning", "");
  return static_cast<PictureStatus>(json.at("status").get<int>());
}

// `lower` (".glb") in any case.
bool HasExtension(const std::string &fileName, const std::string &lower) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == lower;
}

// Where the glTF writer puts the buffer of the JSON file `gltfFile`: beside
// it, named after it.
std::string BufferOf(const std::string &gltfFile) {
  const std::filesystem::path path(gltfFile);
  return (path.parent_path() / path.stem()).string() + ".bin";
}

// The partial files of `outputFile` as `format` writes it: a name that keeps
// the extension, which the picture's writer tells the format by, and the
// buffer the glTF writer names after it: beside a JSON file, or for a while
// before it goes into a binary one.
PartialFile PartialOutput(PictureFormat format, const std::string &outputFile) {
  const std::string partial = PartialBeforeExtension(outputFile);
  switch (format) {
  case PictureFormat::Gltf:
    return PartialFile({outputFile, BufferOf(outputFile)}, {partial, BufferOf(partial)});
  case PictureFormat::Glb:
    // The binary file holds its own buffer, so the temporary one has no final name: the empty
    // string keeps the two lists paired.
    return PartialFile({outputFile, ""}, {partial, BufferOf(partial) + ".tmp"});
  case PictureFormat::ThreeMf:
  case PictureFormat::Png:
    break;
  }
  return PartialFile({outputFile}, {partial});
}

// The child wrote the partial file: its lines name the file the user named.
std::string Renamed(std::string line, const std::string &partial,
                    const std::string &fileName) {
  // The search goes on after the inserted name, so a file name that itself contains the partial
  // one is not replaced again without end.
  for (std::size_t at = line.find(partial); at != std::string::npos;
       at = line.find(partial, at + fileName.size()))
    line.replace(at, partial.size(), fileName);
  return line;
}

} // namespace

std::shared_ptr<const Model> LoadDrawnStepFile(const std::string &fileName,
                                               std::string &error,
                                               const StepReadOptions &options,
                                               StepEntityMap *entities) {
  StepDocumentKeeping &keeping = DrawnFiles()[fileName];
  // A fresh entry replaces any reader left by an earlier load of the same name. The map does not
  // move its entries when others are added, so the address passed to the read stays valid. If the
  // read leaves no reader, DrawFile finds null and fails.
  keeping = {DrawJob, nullptr};
  return LoadStepModelFile(fileName, error, options, entities, &keeping);
}

PictureStatus DrawFile(const Drawing &drawing, PictureFormat format,
                       const std::string &outputFile, const PictureSettings &settings,
                       std::string &error, std::string &warning) {
  const auto found = DrawnFiles().find(drawing.modelFile);
  if (found == DrawnFiles().end() || !found->second.reader) {
    error = drawing.modelFile + ": the file was not read to be drawn";
    return PictureStatus::Failed;
  }
  // The reader is moved out before the entry is erased, since erasing destroys what the entry
  // holds. From here it belongs to this call, so whatever the outcome, a second picture needs a
  // new load.
  const std::unique_ptr<KeptStepReader> reader = std::move(found->second.reader);
  DrawnFiles().erase(found);
  PartialFile partial = PartialOutput(format, outputFile);
  const Model &drawn = *drawing.tree.GetModel();
  // Models are compared by address: the very object that was read sends an empty text, which
  // stands for the model as read. Any other object is sent whole as JSON, even if its contents are
  // equal.
  PictureRequest request{format,         drawing.modelFile,
                         partial.Path(), "",
                         settings,       &drawn == &drawing.read ? "" : ModelJson(drawn)};
  // The JSON names its buffer by the final name, not the partial one, so the reference holds once
  // both are in place: for out/part.gltf it is part.bin, without the folder.
  if (format == PictureFormat::Gltf)
    request.bufferName = std::filesystem::path(BufferOf(outputFile)).filename().string();
  std::string answer;
  if (!reader->Ask(RequestText(request), answer, error)) {
    error = drawing.modelFile + ": while drawing, " + error;
    return PictureStatus::BadInput;
  }
  const PictureStatus status = AnswerOf(answer, error, warning);
  error = Renamed(error, partial.Path(), outputFile);
  if (status == PictureStatus::Done && !partial.Commit(error)) {
    error = outputFile + ": " + error;
    return PictureStatus::Failed;
  }
  return status;
}

PictureStatus ExportModel(const Drawing &drawing, const std::string &gltfFile,
                          std::string &error, std::string &warning) {
  // Case does not matter, so PART.GLB is binary glTF; any other name, even one with no extension,
  // falls through to JSON glTF.
  const PictureFormat format = HasExtension(gltfFile, ".3mf")   ? PictureFormat::ThreeMf
                               : HasExtension(gltfFile, ".glb") ? PictureFormat::Glb
                                                                : PictureFormat::Gltf;
  return DrawFile(drawing, format, gltfFile, {}, error, warning);
}

PictureStatus RenderModel(const Drawing &drawing, const std::string &pngFile,
                          const PictureSettings &settings, std::string &error,
                          std::string &warning) {
  return DrawFile(drawing, PictureFormat::Png, pngFile, settings, error, warning);
}

} // namespace matvisu
