// The application's factory: the library asks it for the record, vrac and
// index objects of the application's own classes.
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CZVDATABASE;
class CZVINDEX;
class CZVRECORD;
class CZVVRAC;

class ZV_EXPORT CZVFACTORY {
 public:
  CZVFACTORY(const CZVFACTORY& other);
  virtual ~CZVFACTORY();
  // A new object of the application's class for that number, which the
  // caller owns; null when it has none.
  virtual CZVRECORD* CreateRecord(CZVDATABASE& database, int16_t file) const = 0;
  virtual CZVVRAC* CreateVrac(CZVDATABASE& database, int16_t vrac) const = 0;
  virtual CZVINDEX* CreateIndex(CZVDATABASE& database, int16_t index) const = 0;
  // A factory holds nothing to copy.
  CZVFACTORY& operator=(const CZVFACTORY& other);

 protected:
  CZVFACTORY();
};
