// What the file version decides about stored sizes: the lengths of the
// header and state block, the descriptor sizes, the stored record header and
// the form of index-block headers. Versions are major << 16 | minor.
#pragma once

#include <cstdint>

namespace ZorvikCore {

inline constexpr uint32_t kFileVersion20003 = 0x20003;
inline constexpr uint32_t kFileVersion30000 = 0x30000;
inline constexpr uint32_t kFileVersion30001 = 0x30001;
inline constexpr uint32_t kFileVersion30002 = 0x30002;
inline constexpr uint32_t kFileVersion30003 = 0x30003;
inline constexpr uint32_t kFileVersion30004 = 0x30004;
inline constexpr uint32_t kFileVersion40000 = 0x40000;
inline constexpr uint32_t kFileVersion50000 = 0x50000;
inline constexpr uint32_t kFileVersion60000 = 0x60000;
inline constexpr uint32_t kFileVersion70000 = 0x70000;

inline constexpr uint32_t kFileVersions[] = {
    kFileVersion20003, kFileVersion30000, kFileVersion30001, kFileVersion30002,
    kFileVersion30003, kFileVersion30004, kFileVersion40000, kFileVersion50000,
    kFileVersion60000, kFileVersion70000};

bool IsSupportedFileVersion(uint32_t version);

// The interface version of this engine, and the families of versions that
// callers announce: an application or the service to the base manager
// (interface), a client when it connects (protocol).
inline constexpr uint32_t kEngineInterfaceVersion = 0x80000;
bool IsValidInterfaceVersion(uint32_t interface_version);
bool IsSupportedProtocolVersion(uint32_t protocol_version);
// Whether a file of `file_version` may be opened for a caller of that
// interface or protocol version: only the newest ones know 0x70000.
bool IsFileVersionCompatible(uint32_t file_version, uint32_t interface_version);
bool IsProtocolCompatible(uint32_t file_version, uint32_t protocol_version);

// Stored sizes; 0 for a version that is not supported.
int16_t HeaderLength(uint32_t version);       // 48, 52, 54, 66, 70 or 78
int16_t StateLength(uint32_t version);        // 20, 24 or 52
int16_t RecordHeaderBase(uint32_t version);   // 6, 12, 22 or 28

// Descriptor sizes, with the "otherwise" value for any other version.
int16_t IndexDescSize(uint32_t version);      // 34, 36, otherwise 68
int16_t FileDescSize(uint32_t version);       // 56, 72, otherwise 38
int16_t AuxFieldDefSize(uint32_t version);    // 38, otherwise 48

// Bytes of one per-file record count: 2 in 0x20003, else 4.
int16_t RecordCountSize(uint32_t version);

// The flags byte of a permanent index block: 0, 1 or 3 by version. Blocks of
// temporary indexes always have 3.
uint8_t IndexBlockFlags(uint32_t version);

// Which optional parts a version has. Versions increase numerically, so
// each is a threshold.
inline bool HasVracCount(uint32_t v) { return v >= kFileVersion30001; }
inline bool HasAuxFields(uint32_t v) { return v >= kFileVersion30002; }
inline bool HasReplication(uint32_t v) { return v >= kFileVersion40000; }
inline bool HasBaseLinks(uint32_t v) { return v >= kFileVersion40000; }
inline bool HasSites(uint32_t v) { return v >= kFileVersion60000; }

}  // namespace ZorvikCore
