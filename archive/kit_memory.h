// Making and releasing the kit's objects through the platform's allocator
// (placement new), so a test can make any one allocation fail. No exceptions:
// a failed allocation gives null.
#pragma once
#include <new>
#include <utility>

#include "platform/platform.h"

template <typename T, typename... Args>
T* KitNew(Args&&... args) {
  void* block = Sys().Allocate(sizeof(T));
  if (!block) return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void KitDelete(T* object) {
  if (!object) return;
  object->~T();
  Sys().Free(object);
}
