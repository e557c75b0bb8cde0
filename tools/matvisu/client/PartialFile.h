// Files written whole or not at all: the text goes to FILE.partial, which is
// renamed FILE once complete, and removed after a failure or when SIGINT,
// SIGTERM or SIGHUP ends the process.
#pragma once

#include <string>
#include <vector>

namespace matvisu {

/// The partial files of one output, for as long as the object lives. One at
/// a time: the command writes one output, of one file or of a file and the
/// buffer its writer puts beside it.
class PartialFile {
public:
  /// Most files one output writes.
  static constexpr std::size_t kMaxFiles = 2;

  /// Registers FILE.partial with the signal handlers (the process's
  /// dispositions are kept where they ignore the signal).
  explicit PartialFile(const std::string &fileName);
  /// The same with `partials[i]` the partial file of `fileNames[i]`, for at
  /// most kMaxFiles files; "" names none, for a file the writer makes for
  /// a while and removes itself, which is then only removed if left.
  PartialFile(const std::vector<std::string> &fileNames,
              const std::vector<std::string> &partials);
  /// Removes the partial files unless Commit renamed them, and puts the
  /// signals' dispositions back.
  ~PartialFile();
  PartialFile(const PartialFile &) = delete;
  PartialFile &operator=(const PartialFile &) = delete;

  /// The partial file of the first file, or of file `index`.
  const std::string &Path(std::size_t index = 0) const { return _Files[index].partial; }
  /// Renames the partial files to their files, the first last: false with
  /// what is wrong in `error`.
  bool Commit(std::string &error);

private:
  struct File {
    std::string name;
    std::string partial;
  };
  std::vector<File> _Files;
  bool _Registered = false;
  bool _Committed = false;
};

/// NAME.partial.EXT, the partial file of NAME.EXT for a writer that tells
/// the format by the extension (FILE.partial for a name without one).
std::string PartialBeforeExtension(const std::string &fileName);

/// `text` written to `fileName` through its partial file; false with what
/// is wrong ("cannot write: ...") in `error`.
bool WriteWholeFile(const std::string &fileName, const std::string &text,
                    std::string &error);

} // namespace matvisu
