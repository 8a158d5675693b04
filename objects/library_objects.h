// The file and index objects the library makes itself: those of an open's
// files, of temporary files and of new temporary indexes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/failinfo.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"

class LibraryFile : public CZVFILE {
 public:
  LibraryFile(int16_t file, CZVDATABASE& database) : CZVFILE(file, database) {}
};

class LibraryIndex : public CZVINDEX {
 public:
  LibraryIndex(int16_t index, CZVDATABASE& database) : CZVINDEX(index, database) {}
  LibraryIndex(int16_t index, CZVFILE& file, CZVDATABASE& database) : CZVINDEX(index, file, database) {}
};

void DeleteIndexObjects(std::vector<CZVINDEX*>& indexes) noexcept;

// The object of the temporary index that make(&number) creates through the
// C API (its status raised); the index is removed again when its object
// cannot be made.
template <class Make>
CZVINDEX* NewTemporaryIndex(CZVDATABASE& database, Make&& make);
CZVINDEX* AdoptTemporaryIndex(CZVDATABASE& database, int16_t number);
// The same for a temporary file.
CZVFILE* AdoptTemporaryFile(CZVDATABASE& database, int16_t number);

template <class Make>
CZVINDEX* NewTemporaryIndex(CZVDATABASE& database, Make&& make) {
  int16_t number = 0;
  const int16_t status = make(&number);
  if (status != 0) Raise(status);
  return AdoptTemporaryIndex(database, number);
}
