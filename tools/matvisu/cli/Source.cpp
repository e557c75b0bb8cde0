#include "cli/Source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/BundledModel.h"
#include "cli/ModelFiles.h"
#include "client/Apply.h"
#include "client/ModelLoader.h"

namespace matvisu {

Source Source::OfModel(const std::string &operand) {
  return operand.empty() ? Source(Kind::Bundled, kBundledModelName) : OfFile(operand);
}

Source Source::OfFile(const std::string &operand) {
  return operand == "-" ? Source(Kind::Stdin, "stdin") : Source(Kind::File, operand);
}

// Standard input is read as a file is, within the same limit.
std::FILE *Source::Open(std::string &error) const {
  std::FILE *file = std::fopen(IsStdin() ? "/dev/stdin" : _Name.c_str(), "rb");
  if (!file)
    error = std::string("cannot read: ") + std::strerror(errno);
  return file;
}

std::shared_ptr<const Model> Source::LoadModel(std::uint64_t maxSize,
                                               std::string &error) const {
  if (_Kind == Kind::File)
    return LoadAnyModelFile(_Name, error, maxSize); // its errors name the file
  std::shared_ptr<const Model> model;
  if (_Kind == Kind::Bundled) {
    model = matvisu::LoadModel(BundledModelText(), error);
  } else if (std::FILE *file = Open(error)) {
    model = LoadModelStream(file, error, maxSize);
    std::fclose(file);
  }
  if (!model)
    error = _Name + ": " + error;
  return model;
}

bool Source::ReadText(std::uint64_t maxSize, std::string &text,
                      std::string &error) const {
  std::FILE *file = Open(error);
  const bool read = file && ReadEditScript(file, maxSize, text, error);
  if (file)
    std::fclose(file);
  if (!read)
    error = _Name + ": " + error;
  return read;
}

} // namespace matvisu
