// New database and site identities.
#pragma once

#include <cstdint>

// Fills a caller's 16-byte identifier with a new GUID; raises on failure.
void NewGuid(uint8_t guid[16]);
