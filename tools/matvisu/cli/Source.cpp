/*
 * Opens and loads what an operand names: a file, standard input or the bundled model. Standard
 * input cannot be rewound, so its first bytes are read to tell STEP from JSON and are then passed
 * on with the rest, either into a temporary copy for the STEP reader or through a replaying stream
 * for the JSON one. StdinCopy owns the temporary file and its directory and removes both when
 * destroyed, so it must outlive every use of the file's name.
 */
#include "cli/Source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/BundledModel.h"
#include "cli/ModelFiles.h"
#include "client/Apply.h"
#include "client/ModelLoader.h"
#include "client/StepHeader.h"

namespace matvisu {
namespace {

// Reads from `in` what tells a STEP stream: its blanks, then as much of the
// header as matches, and the byte that does not. All of it is in `start`.
bool StartsAsStep(std::FILE *in, std::string &start) {
  StepHeaderRecogniser recogniser;
  StepStart seen = StepStart::Undecided;
  // The state is tested before getc, so no byte is taken once the recogniser has decided. A stream
  // that ends undecided, an empty one included, does not count as STEP.
  for (int c; seen == StepStart::Undecided && (c = std::getc(in)) != EOF;) {
    start += static_cast<char>(c);
    seen = recogniser.Take(static_cast<char>(c));
  }
  return seen == StepStart::Step;
}

// A stream that gives `start` again, then the rest of `in`: what the
// sniffing read is parsed as if it had not been.
struct Replay {
  std::string start;
  std::size_t at = 0;
  std::FILE *in;
};

ssize_t ReadReplay(void *cookie, char *buffer, std::size_t size) {
  Replay &replay = *static_cast<Replay *>(cookie);
  if (replay.at < replay.start.size()) {
    // A call that reaches the end of start returns short instead of going on into the stream. With
    // 20 bytes kept and room for 4096, the first call gives 20 and the next one reads from in.
    const std::size_t count = std::min(size, replay.start.size() - replay.at);
    std::memcpy(buffer, replay.start.data() + replay.at, count);
    replay.at += count;
    return static_cast<ssize_t>(count);
  }
  // Bytes read before an error are delivered first; -1 is returned only when there are none. A
  // plain 0 tells stdio that the stream has ended.
  const std::size_t count = std::fread(buffer, 1, size, replay.in);
  return count == 0 && std::ferror(replay.in) ? -1 : static_cast<ssize_t>(count);
}

std::FILE *OpenReplay(Replay &replay) {
  // Only reading is provided. As there is no close function, closing the replaying stream leaves
  // in open for its owner, and replay itself must live until that close.
  cookie_io_functions_t functions{};
  functions.read = ReadReplay;
  return fopencookie(&replay, "rb", functions);
}

} // namespace

StdinCopy::~StdinCopy() {
  // The file goes first, because rmdir removes only an empty directory. Both names are empty if
  // nothing was created.
  if (!_FileName.empty())
    std::remove(_FileName.c_str());
  if (!_Directory.empty())
    rmdir(_Directory.c_str());
}

bool StdinCopy::Write(const std::string &start, std::FILE *in, std::uint64_t maxSize,
                      std::string &error) {
  const char *temporary = std::getenv("TMPDIR");
  std::string directory =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/matvisu-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer. The member is set only
  // after success, so that the destructor removes only a directory made here.
  if (!mkdtemp(directory.data())) {
    error = std::string("cannot copy standard input: ") + std::strerror(errno);
    return false;
  }
  _Directory = directory;
  _FileName = directory + "/stdin.step";
  std::FILE *out = std::fopen(_FileName.c_str(), "wb");
  if (!out) {
    error = std::string("cannot copy standard input: ") + std::strerror(errno);
    // No file was created, so its name is forgotten; the directory is still removed by the
    // destructor.
    _FileName.clear();
    return false;
  }
  std::uint64_t written = start.size();
  bool fine = std::fwrite(start.data(), 1, start.size(), out) == start.size();
  char buffer[65536];
  // The sniffed bytes count towards the limit, and copying stops as soon as it is passed. With a
  // limit of 100000 and 10 bytes sniffed, full reads bring the count to 65546 and then 131082,
  // where the loop ends.
  for (std::size_t count = 0; fine && written <= maxSize &&
                              (count = std::fread(buffer, 1, sizeof buffer, in)) > 0;
       written += count)
    fine = std::fwrite(buffer, 1, count, out) == count;
  // fclose stands first so that it runs even after a failed write; it also reports errors from
  // flushing the last bytes.
  fine = std::fclose(out) == 0 && fine && !std::ferror(in);
  if (written > maxSize)
    error = "the file is larger than " + std::to_string(maxSize) +
            " bytes, the limit (see --max-size)";
  else if (!fine)
    error = std::string("cannot copy standard input: ") + std::strerror(errno);
  return written <= maxSize && fine;
}

Source Source::OfModel(const std::string &operand) {
  return operand.empty() ? Source(Kind::Bundled, kBundledModelName) : OfFile(operand);
}

Source Source::OfFile(const std::string &operand) {
  return operand == "-" ? Source(Kind::Stdin, "stdin") : Source(Kind::File, operand);
}

// Standard input is read as a file is, within the same limit, through a
// copy of its descriptor: a socket cannot be opened again by name, and
// closing the stream must leave the process's standard input open.
std::FILE *Source::Open(std::string &error) const {
  std::FILE *file = nullptr;
  if (!IsStdin()) {
    file = std::fopen(_Name.c_str(), "rb");
  } else if (const int input = dup(STDIN_FILENO); input >= 0) {
    // fdopen takes over the descriptor only when it succeeds, so the duplicate is closed by hand
    // otherwise.
    file = fdopen(input, "rb");
    if (!file)
      close(input);
  }
  if (!file)
    error = std::string("cannot read: ") + std::strerror(errno);
  return file;
}

std::shared_ptr<const Model> Source::LoadModel(std::uint64_t maxSize,
                                               std::string &error) const {
  if (_Kind == Kind::File)
    return LoadAnyModelFile(_Name, error, maxSize); // its errors name the file
  if (_Kind == Kind::Stdin) {
    std::FILE *file = Open(error);
    if (!file) {
      error = _Name + ": " + error;
      return nullptr;
    }
    std::shared_ptr<const Model> model = LoadStdin(file, maxSize, error);
    std::fclose(file);
    return model;
  }
  // The namespace is needed, since the member function LoadModel would hide the free one.
  std::shared_ptr<const Model> model = matvisu::LoadModel(BundledModelText(), error);
  if (!model)
    error = _Name + ": " + error;
  return model;
}

// A STEP stream is read from a copy, a JSON one as it comes.
std::shared_ptr<const Model> Source::LoadStdin(std::FILE *in, std::uint64_t maxSize,
                                               std::string &error) const {
  Replay replay{"", 0, in};
  if (StartsAsStep(in, replay.start)) {
    StdinCopy copy;
    if (!copy.Write(replay.start, in, maxSize, error)) {
      error = _Name + ": " + error;
      return nullptr;
    }
    std::shared_ptr<const Model> model =
        LoadAnyModelFile(copy.FileName(), error, maxSize);
    // The loader knows only the temporary path, so its error is rewritten to speak of stdin while
    // the copy still exists.
    error = Renamed(error, copy);
    return model;
  }
  std::FILE *replayed = OpenReplay(replay);
  if (!replayed) {
    error = _Name + ": cannot read: " + std::strerror(errno);
    return nullptr;
  }
  std::shared_ptr<const Model> model = LoadModelStream(replayed, error, maxSize);
  std::fclose(replayed);
  if (!model)
    error = _Name + ": " + error;
  return model;
}

bool Source::FileName(std::uint64_t maxSize, StdinCopy &copy, std::string &fileName,
                      std::string &error) const {
  fileName = _Name;
  if (!IsStdin())
    return true;
  std::FILE *in = Open(error);
  std::string start;
  // Three outcomes: no stream is a failure, a stream that is not STEP succeeds without a copy, and
  // a STEP stream succeeds if it could be copied. In the second case fileName ends up empty, which
  // the caller must test.
  const bool copied =
      in && (!StartsAsStep(in, start) || copy.Write(start, in, maxSize, error));
  if (in)
    std::fclose(in);
  if (!copied)
    error = _Name + ": " + error;
  fileName = copy.FileName();
  return copied;
}

std::string Source::Renamed(const std::string &line, const StdinCopy &copy) const {
  const std::string &copied = copy.FileName();
  // Only a path at the very start is replaced: "/tmp/matvisu-ab12cd/stdin.step: bad header"
  // becomes "stdin: bad header". An empty path has to be excluded, as it would match any line.
  if (copied.empty() || line.compare(0, copied.size(), copied) != 0)
    return line;
  return _Name + line.substr(copied.size());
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
