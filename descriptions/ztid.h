// The identifier map of a description ("ZTID"): the application's numbers
// of files, vracs, indexes and fields and their ordinals in the tables of
// the layout resource.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ZorvikDesc {

// The ordinal of the first entry of `kind` (ZtidLayout) and `number`;
// nullopt when the map has none. A map whose stamp does not fit the
// version, or whose entries run past its end, raises -2001.
std::optional<uint16_t> MapIdentifier(std::span<const uint8_t> ztid, uint32_t version, uint16_t kind,
                                      uint16_t number);

}  // namespace ZorvikDesc
