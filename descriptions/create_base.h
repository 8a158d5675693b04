// Creating a database file from the structural description of an
// application: the description's header and file, index and size-class
// tables, every other table of the version empty, the state block, the data
// area preallocated with zeros and one empty root block per index at the end.
// The file is built under a temporary name beside the target and renamed
// into place only when it is whole, so a failure never damages what is there.
#pragma once

#include <cstdint>

#include "descriptions/desc_errors.h"
#include "descriptions/desc_resources.h"
#include "foundation/dossier_header.h"

namespace ZorvikDesc {

inline constexpr uint32_t kMinCreateSize = 10000;
// Bytes that every new file keeps free beyond its tables and index roots.
inline constexpr uint32_t kCreateSpare = 10000;

// Where a new file of a description puts everything (byte offsets).
struct CreationLayout {
  DOSSIERHEADER header;  // host form, with every offset and count set
  uint32_t header_length = 0;
  uint32_t file_desc_size = 0, index_desc_size = 0;
  uint32_t state_length = 0;
  uint32_t index_area = 0;  // 512 x indexes
  // The smallest request the description admits.
  uint32_t MinimumSize() const { return header.data_start + index_area + kCreateSpare; }
};

// The layout of a new file from the description's header; the file size is
// left to the request.
CreationLayout ComputeCreationLayout(const DOSSIERHEADER& description);

// The file size for a requested size: rounded up to the next multiple of 512,
// gaining a whole block when it already is one. Raises -2002 below the
// minimum of the layout or when the result would pass 32 bits.
uint32_t CreationFileSize(const CreationLayout& layout, uint32_t requested);

// Told before each block of the data area and each root is written; raises
// to cancel the creation.
class ICreationProgress {
 public:
  virtual ~ICreationProgress() = default;
  virtual void Step() = 0;
};

struct CreationRequest {
  const char* path = nullptr;  // as the caller wrote it
  int16_t mode = 0;            // recorded in the state block
  uint32_t file_type = 0;
  uint32_t creator = 0;
  uint32_t size = 0;  // requested bytes
};

// Raises -2002, -2000, -2001, -3032 (the target is held open by a handle),
// -3005 (the target is read-only), the failure of a file operation, or what
// the progress raises; nothing of the target is touched before every check
// has passed, and nothing is left behind on failure.
void CreateDatabaseFile(const DescriptionSource& source, const CreationRequest& request,
                        ICreationProgress& progress);

}  // namespace ZorvikDesc
