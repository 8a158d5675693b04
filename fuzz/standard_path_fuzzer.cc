// Feeds texts and paths to both directions of the standard-path registry:
// whatever the bytes, no crash, and no result longer than its 260 bytes.
// The input's first part names and places one more registered folder, so
// that names and folders of any shape meet the texts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/standard_path_registry.h"

namespace {

using ZorvikCore::kPathSize;
using ZorvikCore::PATHREF;
using ZorvikObjet::CSTANDARDPATH;
using ZorvikObjet::CSTANDARDPATHREGISTRY;

PATHREF PathRef(const std::string& text) {
  PATHREF ref;
  std::memcpy(ref.path, text.data(), std::min(text.size(), sizeof ref.path));
  return ref;
}

void CheckTerminated(const char* out) {
  if (strnlen(out, kPathSize) >= static_cast<size_t>(kPathSize)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // name \0 folder \0 text
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  const std::string name = input.substr(0, first);
  const std::string folder = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string text = second == std::string::npos ? input : input.substr(second + 1);

  CSTANDARDPATHREGISTRY registry;
  registry.Register(new CSTANDARDPATH(1, "", "APPLDATAPATH", PathRef("/tmp/zv-fuzz/appdata")));
  registry.Register(new CSTANDARDPATH(2, "", "APPLDATASHAREPATH", PathRef("/var/lib")));
  registry.Register(new CSTANDARDPATH(3, "", "ROOT", PathRef("/")));
  registry.Register(new CSTANDARDPATH(4, "", name.c_str(), PathRef(folder)));

  auto expanded = std::make_unique<PATHREF>();
  registry.ExpandStandardPath(expanded.get(), text.c_str());
  CheckTerminated(expanded->path);

  // The path as it comes, terminated or not within its 260 bytes.
  std::vector<char> made(kPathSize);
  const PATHREF raw = PathRef(text);
  registry.MakeStandardPath(&raw, made.data());
  CheckTerminated(made.data());

  // And both directions in turn.
  registry.MakeStandardPath(expanded.get(), made.data());
  CheckTerminated(made.data());
  registry.ExpandStandardPath(expanded.get(), made.data());
  CheckTerminated(expanded->path);
  return 0;
}
