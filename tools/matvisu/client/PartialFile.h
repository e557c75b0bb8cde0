// Files written whole or not at all: the text goes to FILE.partial, which is
// renamed FILE once complete, and removed after a failure or when SIGINT,
// SIGTERM or SIGHUP ends the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace matvisu {

/// The partial file of one output, for as long as the object lives. One at
/// a time: the command writes one file.
class PartialFile {
public:
  /// Registers FILE.partial with the signal handlers (the process's
  /// dispositions are kept where they ignore the signal).
  explicit PartialFile(const std::string &fileName);
  /// Removes the partial file unless Commit renamed it, and puts the
  /// signals' dispositions back.
  ~PartialFile();
  PartialFile(const PartialFile &) = delete;
  PartialFile &operator=(const PartialFile &) = delete;

  const std::string &Path() const { return _Partial; }
  /// Renames the partial file to FILE: false with what is wrong in `error`.
  bool Commit(std::string &error);

private:
  std::string _FileName;
  std::string _Partial;
  bool _Registered = false;
  bool _Committed = false;
};

/// `text` written to `fileName` through its partial file; false with what
/// is wrong ("cannot write: ...") in `error`.
bool WriteWholeFile(const std::string &fileName, const std::string &text,
                    std::string &error);
/// The same of a text given in pieces, written one after another.
bool WriteWholeFile(const std::string &fileName,
                    const std::vector<std::string_view> &pieces, std::string &error);

} // namespace matvisu
