#include "client/PartialFile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace matvisu {
namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignals = sizeof kEndingSignals / sizeof *kEndingSignals;

// What the handler reads: plain buffers, set before the flag that arms them
// (the count of those set).
char gPartial[PartialFile::kMaxFiles][4096];
volatile sig_atomic_t gArmed = 0;
struct sigaction gPrevious[kSignals];
bool gInstalled[kSignals];

// Only async-signal-safe calls: the partial file goes, then the signal,
// back at its default (SA_RESETHAND), ends the process once this returns.
extern "C" void RemovePartialAndEnd(int signal) {
  for (sig_atomic_t index = 0; index < gArmed; ++index)
    unlink(gPartial[index]);
  raise(signal);
}

void Install() {
  for (std::size_t index = 0; index < kSignals; ++index) {
    struct sigaction action {};
    action.sa_handler = RemovePartialAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    gInstalled[index] =
        sigaction(kEndingSignals[index], nullptr, &gPrevious[index]) == 0 &&
        gPrevious[index].sa_handler != SIG_IGN &&
        sigaction(kEndingSignals[index], &action, nullptr) == 0;
  }
}

void Uninstall() {
  for (std::size_t index = 0; index < kSignals; ++index)
    if (gInstalled[index])
      sigaction(kEndingSignals[index], &gPrevious[index], nullptr);
}

} // namespace

PartialFile::PartialFile(const std::string &fileName)
    : PartialFile({fileName}, {fileName + ".partial"}) {}

PartialFile::PartialFile(const std::vector<std::string> &fileNames,
                         const std::vector<std::string> &partials) {
  for (std::size_t index = 0; index < fileNames.size() && index < partials.size();
       ++index)
    _Files.push_back({fileNames[index], partials[index]});
  // A path too long for the buffer is no file name either.
  for (const File &file : _Files)
    if (file.partial.size() >= sizeof gPartial[0] || _Files.size() > kMaxFiles)
      return;
  for (std::size_t index = 0; index < _Files.size(); ++index)
    std::memcpy(gPartial[index], _Files[index].partial.c_str(),
                _Files[index].partial.size() + 1);
  gArmed = static_cast<sig_atomic_t>(_Files.size());
  Install();
  _Registered = true;
}

PartialFile::~PartialFile() {
  if (!_Committed)
    for (const File &file : _Files)
      std::remove(file.partial.c_str());
  if (_Registered) {
    gArmed = 0;
    Uninstall();
  }
}

// Armed until the renames are done: a signal after one unlinks a name that
// is gone already.
bool PartialFile::Commit(std::string &error) {
  for (auto file = _Files.rbegin(); file != _Files.rend(); ++file)
    if (file->name.empty())
      std::remove(file->partial.c_str());
    else if (std::rename(file->partial.c_str(), file->name.c_str()) != 0) {
      error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  _Committed = true;
  gArmed = 0;
  return true;
}

std::string PartialBeforeExtension(const std::string &fileName) {
  const std::string extension = std::filesystem::path(fileName).extension().string();
  return fileName.substr(0, fileName.size() - extension.size()) + ".partial" + extension;
}

bool WriteWholeFile(const std::string &fileName, const std::string &text,
                    std::string &error) {
  PartialFile partial(fileName);
  std::FILE *file = std::fopen(partial.Path().c_str(), "wb");
  bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file && std::fclose(file) != 0)
    written = false;
  if (!written) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return partial.Commit(error);
}

} // namespace matvisu
