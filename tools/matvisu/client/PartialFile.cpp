#include "client/PartialFile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace matvisu {
namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignals = sizeof kEndingSignals / sizeof *kEndingSignals;

// What the handler reads: a plain buffer, set before the flag that arms it.
char gPartial[4096];
volatile sig_atomic_t gArmed = 0;
struct sigaction gPrevious[kSignals];
bool gInstalled[kSignals];

// Only async-signal-safe calls: the partial file goes, then the signal,
// back at its default (SA_RESETHAND), ends the process once this returns.
extern "C" void RemovePartialAndEnd(int signal) {
  if (gArmed)
    unlink(gPartial);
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
    : _FileName(fileName), _Partial(fileName + ".partial") {
  // A path too long for the buffer is no file name either.
  if (_Partial.size() >= sizeof gPartial)
    return;
  std::memcpy(gPartial, _Partial.c_str(), _Partial.size() + 1);
  gArmed = 1;
  Install();
  _Registered = true;
}

PartialFile::~PartialFile() {
  if (!_Committed)
    std::remove(_Partial.c_str());
  if (_Registered) {
    gArmed = 0;
    Uninstall();
  }
}

// Armed until the rename is done: a signal after it unlinks a name that is
// gone already.
bool PartialFile::Commit(std::string &error) {
  if (std::rename(_Partial.c_str(), _FileName.c_str()) != 0) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  _Committed = true;
  gArmed = 0;
  return true;
}

bool WriteWholeFile(const std::string &fileName, const std::string &text,
                    std::string &error) {
  return WriteWholeFile(fileName, std::vector<std::string_view>{text}, error);
}

bool WriteWholeFile(const std::string &fileName,
                    const std::vector<std::string_view> &pieces, std::string &error) {
  PartialFile partial(fileName);
  std::FILE *file = std::fopen(partial.Path().c_str(), "wb");
  bool written = file != nullptr;
  for (std::size_t at = 0; written && at < pieces.size(); ++at)
    written =
        std::fwrite(pieces[at].data(), 1, pieces[at].size(), file) == pieces[at].size();
  if (file && std::fclose(file) != 0)
    written = false;
  if (!written) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return partial.Commit(error);
}

} // namespace matvisu
