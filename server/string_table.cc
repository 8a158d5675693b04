#include "server/string_table.h"

#include <algorithm>
#include <cstring>

namespace ZorvikCore::ZorvikServer {

namespace {

struct ServerText {
  uint16_t id;
  const char* text;
};

constexpr ServerText kTexts[] = {
    {kStringGuestName, "Invit\xE9"},
    {kStringServerDescription, "Korvel Serveur Windows v 16.01"},
};

}  // namespace

const char* ServerString(uint16_t id) {
  for (const ServerText& t : kTexts)
    if (t.id == id) return t.text;
  return nullptr;
}

int32_t LoadResString(uint16_t id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  const char* text = ServerString(id);
  const size_t length =
      text ? std::min(std::strlen(text), static_cast<size_t>(size) - 1) : 0;
  if (length > 0) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

}  // namespace ZorvikCore::ZorvikServer
