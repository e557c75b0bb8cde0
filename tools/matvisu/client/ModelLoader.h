// Reads a product model from its JSON form, checking everything the client
// and the library rely on before any tree is built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "client/Model.h"

namespace matvisu {

/// The largest model file read unless the caller allows more: far beyond
/// the largest model allowed, and it stops a file that never ends.
constexpr std::uint64_t kDefaultMaxModelFileSize = std::uint64_t{1} << 30;

/// The model described by JSON `text`, or null with one line in `error`
/// saying what is wrong (malformed JSON or a duplicate key with its
/// position, a number out of range, nesting too deep, an unknown reference
/// or material, a covering path that names no occurrence, a reference that
/// contains itself through any chain, a model too large, no memory left).
/// Time and memory grow linearly with the text. Throws nothing.
std::shared_ptr<const Model> LoadModel(const std::string &text, std::string &error);

/// As LoadModel, reading the open `file` as it parses, at most `maxFileSize`
/// bytes of it; `error` then says what is wrong without naming the file.
/// The bytes read count as progress (Progress::Advance).
std::shared_ptr<const Model> LoadModelStream(std::FILE *file, std::string &error,
                                             std::uint64_t maxFileSize);

/// As LoadModel, reading the file `fileName` as it parses, at most
/// `maxFileSize` bytes of it; `error` is then "FILE: what is wrong". The
/// bytes read count as progress (Progress::Advance).
std::shared_ptr<const Model>
LoadModelFile(const std::string &fileName, std::string &error,
              std::uint64_t maxFileSize = kDefaultMaxModelFileSize);

} // namespace matvisu
