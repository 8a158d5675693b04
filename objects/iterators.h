// Walks over the objects of a database: records through an index, entries
// of the change log.
#pragma once

#include <stdint.h>

#include "platform/export.h"

class CZVINDEX;
class CZVRECORD;

template <class T>
class ZV_EXPORT CITERATOR {
 public:
  virtual ~CITERATOR() = default;
  // Each step answers the end flag: non-zero once past the last object.
  virtual int First() = 0;
  virtual int Next() = 0;
  // The end flag of the last step.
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

// Walks an index forward with a record of its own, made by the database's
// factory for the index's file and deleted with the iterator. A new
// iterator is not positioned: its end flag is 0 until First.
template <class T>
class CZVINDEXDYNITERATOR : public CITERATOR<T> {
 public:
  explicit CZVINDEXDYNITERATOR(CZVINDEX& index);
  ~CZVINDEXDYNITERATOR() override;
  CZVINDEXDYNITERATOR(const CZVINDEXDYNITERATOR&) = delete;
  CZVINDEXDYNITERATOR& operator=(const CZVINDEXDYNITERATOR&) = delete;
  int First() override;
  int Next() override;
  uint32_t GetFI() const override { return static_cast<uint32_t>(end_); }
  T& GetCurrent() override { return *record_; }
  const T& GetCurrent() const override { return *record_; }

 private:
  CZVINDEX* index_;
  T* record_;
  int32_t end_ = 0;
};

// The same both ways, with the count and the rank of the current record.
template <class T>
class CZVLISTINDEXDYNITERATOR : public CBIDIRECTITERATOR<T> {
 public:
  explicit CZVLISTINDEXDYNITERATOR(CZVINDEX& index);
  ~CZVLISTINDEXDYNITERATOR() override;
  CZVLISTINDEXDYNITERATOR(const CZVLISTINDEXDYNITERATOR&) = delete;
  CZVLISTINDEXDYNITERATOR& operator=(const CZVLISTINDEXDYNITERATOR&) = delete;
  int First() override;
  int Next() override;
  uint32_t GetFI() const override { return static_cast<uint32_t>(end_); }
  T& GetCurrent() override { return *record_; }
  const T& GetCurrent() const override { return *record_; }
  int Last() override;
  int Previous() override;
  int32_t GetNbElem() const;
  int32_t GetAbsolutePosition() const;

 private:
  CZVINDEX* index_;
  T* record_;
  int32_t end_ = 0;
};

extern template class ZV_EXPORT CZVINDEXDYNITERATOR<CZVRECORD>;
extern template class ZV_EXPORT CZVLISTINDEXDYNITERATOR<CZVRECORD>;
