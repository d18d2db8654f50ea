#pragma once
// The child widget or object of a given object name and type; the test ends
// at once when there is none, since nothing after it could be checked.
#include <QObject>
#include <QtGlobal>

namespace testutil {

template <typename T>
T* Child(QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  if (!child) qFatal("no child %s", name);
  return child;
}

}  // namespace testutil
