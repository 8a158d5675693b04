// The data of one record or vrac object copied into another of its class.
#pragma once

#include <algorithm>
#include <cstring>

// The shorter of the two lengths is copied: an object whose buffer is
// longer than its source's keeps the rest as it was.
template <class T>
void CopyBufferData(T& target, const T& source) {
  if (&target == &source) return;
  const int length = std::min<int>(target.GetBufferLen(), source.GetBufferLen());
  if (length > 0) std::memmove(target.GetBuffer(), source.GetBuffer(), static_cast<size_t>(length));
}

template <class T>
void ClearBuffer(T& object) {
  const int length = object.GetBufferLen();
  if (length > 0) std::memset(object.GetBuffer(), 0, static_cast<size_t>(length));
}
