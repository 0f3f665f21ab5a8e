#pragma once
// Owning pointers for GLib objects. `take` adopts a reference the caller was
// given; `borrow` adds one for a pointer someone else owns.

#include <glib-object.h>

#include <memory>

namespace sorvani::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> take(T* p) {
  return GObjectPtr<T>(p);
}

template <class T>
GObjectPtr<T> borrow(T* p) {
  if (p) g_object_ref(p);
  return GObjectPtr<T>(p);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace sorvani::shell::gtk
