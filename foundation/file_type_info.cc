// What the desktop's tables say of a file's type: its name and its icons.
#include <cstring>
#include <string>

#include "foundation/file_appl_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"
#include "platform/global_memory.h"
#include "platform/last_error.h"
#include "platform/resource_id.h"
#include "platform/xdg_mime.h"

namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// UTF-8 in host text (code page 1252); what it cannot show, or a malformed
// sequence, is '?'.
std::string AnsiOfUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) {
      out += '?';
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<uint8_t>(text[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = cp << 6 | (d & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += cp <= 0xFFFF ? static_cast<char>(platform::UnitToAnsi(static_cast<char16_t>(cp))) : '?';
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// The type of an existing file; throws -3002 when there is none.
std::string TypeOf(const char* path) { return platform::MimeTypeOfFile(zvfile::ExistingFile(path)); }

// A caller-owned block holding the icon file's path.
platform::MemHandle IconBlock(const std::string& file) {
  platform::MemHandle block = platform::MemAlloc(file.size() + 1);
  if (!block) Raise(kErrOutOfMemory);
  std::memcpy(block->data, file.c_str(), file.size() + 1);
  return block;
}

}  // namespace

extern "C" {

int16_t FileGetDescription(const char* path, char* out) {
  if (out) out[0] = '\0';
  return GuardedStatus([&]() -> short {
    if (!out) zvfile::FailWin(platform::kErrInvalidParameter);
    const std::string type = TypeOf(path);
    if (type.empty()) return 1;
    const std::string comment = platform::MimeComment(type);
    std::string text = AnsiOfUtf8(comment.empty() ? type : comment);
    if (text.size() >= kFileDescriptionSize) text.resize(kFileDescriptionSize - 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  });
}

// Linux has no icon objects: each icon is the path of the theme's file.
int16_t FileGetIcon(const char* path, FILEMEMBLOCK* large, FILEMEMBLOCK* small, int16_t* index) {
  if (large) *large = nullptr;
  if (small) *small = nullptr;
  if (index) *index = 0;
  return GuardedStatus([&]() -> short {
    const std::string type = TypeOf(path);
    if (type.empty()) return 1;
    const std::string large_file = large ? platform::MimeIconFile(type, kLargeIcon) : std::string();
    const std::string small_file = small ? platform::MimeIconFile(type, kSmallIcon) : std::string();
    if ((large && large_file.empty()) || (small && small_file.empty())) return 1;
    platform::MemHandle big = large ? IconBlock(large_file) : nullptr;
    UndoOnFailure free_big([big] { platform::MemFree(big); });
    platform::MemHandle little = small ? IconBlock(small_file) : nullptr;
    if (large) *large = big;
    if (small) *small = little;
    return 0;
  });
}

}  // extern "C"
