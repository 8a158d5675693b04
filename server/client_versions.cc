/*
 * Sorts client protocol versions into behaviour classes, by closed ranges that start at 0x10000
 * and, in some classes, by single versions listed beside the range.
 */
#include "server/client_versions.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// Both ends count; a version below 0x10000 falls in no range.
bool From10000To(uint32_t version, uint32_t last) { return version >= 0x10000 && version <= last; }

}  // namespace

bool IsOldNumbering(uint32_t v) { return From10000To(v, 0x10004); }
bool HasNoWriteEcho(uint32_t v) { return From10000To(v, 0x10002); }
bool HasNoGrowthNotice(uint32_t v) { return From10000To(v, 0x10006); }
bool HasShortIndexDefinitions(uint32_t v) { return From10000To(v, 0x10008); }
bool UsesShortForm(uint32_t v) {
  // The later versions are named singly because those between, such as 0x1000A, are outside the
  // class.
  return From10000To(v, 0x10009) || v == 0x10010 || v == 0x10020 || v == 0x20000 || v == 0x20001;
}
bool HasOldAuxDefinitions(uint32_t v) { return From10000To(v, 0x10009) || v == 0x10010 || v == 0x10020; }
bool IsFirstProtocol(uint32_t v) { return v == kProtocol10000; }
bool UsesOldConnectLayout(uint32_t v) { return From10000To(v, 0x10009); }
bool UsesOldOpenLayout(uint32_t v) { return From10000To(v, 0x10009) || v == 0x10010; }
bool IsWokenByAttention(uint32_t v) { return From10000To(v, 0x10005); }

}  // namespace ZorvikCore::ZorvikServer
