/*
 * Keeps the ordered vector and the hash index in step: each change goes through the index first,
 * and the vector changes only when the index did.
 */
#include "grid/SelectedList.h"

#include <algorithm>

void TwwSelectedList::Append(const dbclient::Bookmark& b) {
  if (!index_.insert(b).second) return;
  items_.push_back(b);
}

bool TwwSelectedList::Remove(const dbclient::Bookmark& b) {
  if (index_.erase(b) == 0) return false;
  items_.erase(std::find(items_.begin(), items_.end(), b));
  return true;
}

void TwwSelectedList::Clear() {
  items_.clear();
  // shrink_to_fit and rehash(0) ask the containers to give back their memory as well as their
  // entries.
  items_.shrink_to_fit();
  index_.clear();
  index_.rehash(0);
}

void TwwSelectedList::Reserve(std::size_t n) {
  items_.reserve(n);
  index_.reserve(n);
}
