// Where a verb reads a model or an edit script from, as its command line
// names it: the bundled model, standard input ("-") or a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "client/Model.h"

namespace matvisu {

/// A copy of standard input as the file "stdin.step" of a directory of its
/// own, so that the STEP reader, which reads files, can read it; both are
/// removed when it goes.
class StdinCopy {
public:
  StdinCopy() = default;
  ~StdinCopy();
  StdinCopy(const StdinCopy &) = delete;
  StdinCopy &operator=(const StdinCopy &) = delete;

  /// Writes `start`, then the rest of `in`: at most `maxSize` bytes in all.
  /// False with "what is wrong" in `error`.
  bool Write(const std::string &start, std::FILE *in, std::uint64_t maxSize,
             std::string &error);
  /// The copy's path; "" before Write.
  const std::string &FileName() const { return _FileName; }

private:
  std::string _Directory;
  std::string _FileName;
};

class Source {
public:
  /// The model named `operand`: the bundled one when it is empty.
  static Source OfModel(const std::string &operand);

  /// Standard input for "-", the file `operand` otherwise.
  static Source OfFile(const std::string &operand);

  /// What progress and errors call it: the bundled model's name, "stdin",
  /// or the file's name.
  const std::string &Name() const { return _Name; }

  bool IsStdin() const { return _Kind == Kind::Stdin; }

  /// Its model, of at most `maxSize` bytes (a JSON model, or a STEP file
  /// when it is a file), or null with "NAME: what is wrong" in `error`.
  std::shared_ptr<const Model> LoadModel(std::uint64_t maxSize, std::string &error) const;

  /// The text of standard input or of the file, at most `maxSize` bytes;
  /// false with "NAME: what is wrong" in `error`.
  bool ReadText(std::uint64_t maxSize, std::string &text, std::string &error) const;

  /// The name of a file holding the model, for the verbs that read it
  /// themselves: the file, or standard input copied to `copy` when it is a
  /// STEP stream ("" for any other stream, left unread). False with
  /// "NAME: what is wrong" in `error`.
  bool FileName(std::uint64_t maxSize, StdinCopy &copy, std::string &fileName,
                std::string &error) const;

  /// `line` with a copy's name where it starts as Name(): what is said of
  /// the copy is said of standard input.
  std::string Renamed(const std::string &line, const StdinCopy &copy) const;

private:
  enum class Kind { Bundled, Stdin, File };

  Source(Kind kind, std::string name) : _Kind(kind), _Name(std::move(name)) {}

  // Standard input or the file, opened; null with "cannot read: why".
  std::FILE *Open(std::string &error) const;
  // The model on standard input `in`; null with "NAME: what is wrong".
  std::shared_ptr<const Model> LoadStdin(std::FILE *in, std::uint64_t maxSize,
                                         std::string &error) const;

  Kind _Kind;
  std::string _Name;
};

} // namespace matvisu
