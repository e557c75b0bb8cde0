/*
 * Shrinks a glTF file in place by merging meshes whose JSON is equal and pointing the nodes at the
 * ones kept. The whole file is read into memory, its JSON edited, and the result written over it.
 * A binary file also needs its chunk padding and two length fields brought up to date, while a
 * JSON file can have its buffers renamed.
 */
#include "pictures/GltfMeshSharing.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

namespace matvisu {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kHeader = 12, kChunkHeader = 8;

std::uint32_t Word(const std::string &bytes, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word; // glTF is little-endian, as the machines this builds for
}

void PutWord(std::string &bytes, std::size_t at, std::uint32_t word) {
  std::memcpy(&bytes[at], &word, 4);
}

// Keeps the first of every set of equal meshes, the nodes renumbered.
void ShareMeshes(Json &gltf) {
  if (!gltf.contains("meshes") || !gltf.contains("nodes"))
    return;
  // With meshes A, B, A the second A finds index 0 taken: `kept` holds A and B, `moved` is 0, 1,
  // 0, and a node that used mesh 2 now uses 0.
  std::map<std::string, std::size_t> first; // a mesh's text -> its new index
  std::vector<std::size_t> moved;
  Json kept = Json::array();
  for (const Json &mesh : gltf["meshes"]) {
    Json unnamed = mesh;
    // Names are left out of the comparison, or equal meshes of differently named nodes would stay
    // apart; the first one's name is kept.
    unnamed.erase("name");
    const auto [at, added] = first.emplace(unnamed.dump(), kept.size());
    if (added)
      kept.push_back(mesh);
    moved.push_back(at->second);
  }
  for (Json &node : gltf["nodes"])
    if (node.contains("mesh"))
      node["mesh"] = moved.at(node["mesh"].get<std::size_t>());
  gltf["meshes"] = std::move(kept);
}

// The .glb with its JSON chunk rewritten, padded with spaces to 4 bytes.
bool ShareInGlb(std::string &bytes) {
  // The first chunk's length is at byte 12 and its type at 16, right after the file header.
  if (bytes.size() < kHeader + kChunkHeader || Word(bytes, 16) != 0x4E4F534A)
    return false;
  const std::size_t length = Word(bytes, 12);
  if (kHeader + kChunkHeader + length > bytes.size())
    return false;
  Json gltf = Json::parse(bytes.substr(kHeader + kChunkHeader, length), nullptr, false);
  if (gltf.is_discarded())
    return false;
  ShareMeshes(gltf);
  std::string text = gltf.dump();
  // A text of 101 bytes gets 3 spaces, one of 104 none.
  text.append((4 - text.size() % 4) % 4, ' ');
  // What follows the JSON chunk is copied as it was, so offsets into the binary data still hold.
  std::string rewritten = bytes.substr(0, kHeader + kChunkHeader) + text +
                          bytes.substr(kHeader + kChunkHeader + length);
  // The chunk length counts the padding; the word at 8 is the length of the whole file.
  PutWord(rewritten, 12, static_cast<std::uint32_t>(text.size()));
  PutWord(rewritten, 8, static_cast<std::uint32_t>(rewritten.size()));
  bytes = std::move(rewritten);
  return true;
}

bool ShareInGltf(std::string &bytes, const std::string &bufferName) {
  Json gltf = Json::parse(bytes, nullptr, false);
  if (gltf.is_discarded())
    return false;
  ShareMeshes(gltf);
  if (!bufferName.empty() && gltf.contains("buffers"))
    for (Json &buffer : gltf["buffers"])
      buffer["uri"] = bufferName;
  bytes = gltf.dump(2);
  return true;
}

} // namespace

bool ShareGltfMeshes(const std::string &fileName, bool binary,
                     const std::string &bufferName, std::string &error) {
  std::string bytes;
  {
    std::ifstream file(fileName, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
      error = fileName + ": cannot read the glTF file back";
      return false;
    }
  }
  // Nothing has been written yet, so a file that does not parse is left as it was.
  if (!(binary ? ShareInGlb(bytes) : ShareInGltf(bytes, bufferName))) {
    error = fileName + ": the glTF writer wrote a file that cannot be read back";
    return false;
  }
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened for writing.
  if (!file) {
    error = fileName + ": cannot write the glTF file back";
    return false;
  }
  return true;
}

} // namespace matvisu
