// Index objects: the application derives its index classes from CZVINDEX;
// its factory makes one per index of the database.
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CINDEXIMPL;
class CZVDATABASE;
class CZVFILE;

class ZV_EXPORT CZVINDEX {
 public:
  virtual ~CZVINDEX();
  CZVINDEX(const CZVINDEX&) = delete;
  CZVINDEX& operator=(const CZVINDEX&) = delete;

  CZVDATABASE& GetDatabase() const;
  int16_t GetIndexNum() const;
  // The number of the index's file.
  int16_t GetFileNum() const;
  int IsTemporary() const;
  // The key length.
  int16_t GetLen() const;
  // Two keys of this index: negative, 0 or positive.
  int Cmp(const void* a, const void* b) const;

 protected:
  CZVINDEX(int16_t index, CZVDATABASE& database);
  CZVINDEX(int16_t index, CZVFILE& file, CZVDATABASE& database);

 private:
  CINDEXIMPL* index_impl_;
};
