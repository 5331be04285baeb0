// Request blocks on singly linked lists through their `link` member: a free list (taken from
// and given back at the head) and queues (appended at the tail, taken from the head). The
// builds' request layers keep their own block records and pools and list them with these.
#pragma once
#include <cstring>
#include <type_traits>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// The head of the free list, cleared; null when the list is empty.
template <typename T>
T* link_take_cleared(T** list) {
  static_assert(std::is_trivially_copyable_v<T>, "a block is cleared byte by byte");
  T* n = *list;
  if (!n) return nullptr;
  *list = n->link;
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  return n;
}

// A block back on the free list (nothing for null).
template <typename T>
void link_give_back(T** list, T* n) {
  if (!n) return;
  n->link = *list;
  *list = n;
}

template <typename T>
int link_count(const T* list) {
  int k = 0;
  for (; list; list = list->link) k++;
  return k;
}

template <typename T>
void link_queue_append(T** queue, T* n) {
  n->link = nullptr;
  while (*queue) queue = &(*queue)->link;
  *queue = n;
}

// The head of the queue, unlinked; null when the queue is empty.
template <typename T>
T* link_queue_pop(T** queue) {
  T* n = *queue;
  if (!n) return nullptr;
  *queue = n->link;
  n->link = nullptr;
  return n;
}

}  // namespace ENGINE_NS
