// How the implementations reach each other behind the handle objects.
#pragma once

#include "objects/impl_interfaces.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"
#include "objects/zv_vrac.h"

// Reaches the implementation behind a database, file, vrac or record object and gives a non-const
// reference even from a const one. The object must already hold its implementation.
struct ObjectAccess {
  static CDATABASEIMPL& Impl(const CZVDATABASE& database) { return *database.database_impl_; }
  static CFILEIMPL& Impl(const CZVFILE& file) { return *file.file_impl_; }
  static CVRACIMPL& Impl(const CZVVRAC& vrac) { return *vrac.vrac_impl_; }
  static CRECORDIMPL& Impl(const CZVRECORD& record) { return *record.record_impl_; }
};
