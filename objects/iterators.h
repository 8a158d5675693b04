// Walks over the objects of a database: records through an index, entries
// of the change log.
#pragma once

#include <stdint.h>

#include "platform/export.h"

template <class T>
class ZV_EXPORT CITERATOR {
 public:
  virtual ~CITERATOR() = default;
  // Non-zero while there is a current object.
  virtual int First() = 0;
  virtual int Next() = 0;
  // The position of the current object.
  virtual uint32_t GetFI() const = 0;
  virtual T& GetCurrent() = 0;
  virtual const T& GetCurrent() const = 0;
};

template <class T>
class ZV_EXPORT CBIDIRECTITERATOR : public CITERATOR<T> {
 public:
  virtual int Last() = 0;
  virtual int Previous() = 0;
};
