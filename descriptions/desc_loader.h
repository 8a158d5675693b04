// Reading the structural description ("ZORV"): a database header followed by
// the file, index and size-class tables of its version, all in host order.
// Every reader gets the newest shapes: the header completed to 78 bytes with
// its table offsets computed, index descriptions widened to 68 bytes and file
// descriptions to 72.
#pragma once

#include <cstdint>
#include <span>

#include "descriptions/desc_resources.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/dossier_header.h"
#include "platform/global_memory.h"

namespace ZorvikDesc {

inline constexpr int kWideIndexDescSize = ZorvikCore::IndexDescLayout::kSize68;
inline constexpr int kWideFileDescSize = ZorvikCore::FileDescLayout::kSize72;

// Statuses: 0; -2000 no ZORV resource of that identifier; -2001 a version
// that is not supported, or a resource shorter than its header and tables;
// -100 memory. The blocks are new moveable blocks that the caller frees; on
// failure the handle is null.
int16_t LoadDescHeader(DescModule module, uint16_t id, DOSSIERHEADER* header);
int16_t LoadDescIndexes(DescModule module, uint16_t id, platform::MemHandle* indexes);
int16_t LoadDescFiles(DescModule module, uint16_t id, platform::MemHandle* files);

// The raising forms, on the bytes of a ZORV resource.
DOSSIERHEADER ReadDescHeader(std::span<const uint8_t> zorv);
// 68 bytes per index, or 72 per file, in order.
platform::MemHandle ReadDescIndexes(std::span<const uint8_t> zorv);
platform::MemHandle ReadDescFiles(std::span<const uint8_t> zorv);

}  // namespace ZorvikDesc
