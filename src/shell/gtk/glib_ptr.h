#pragma once
// Owning handles for GLib's objects and boxed types. `take` adopts a reference
// the caller was given; `borrow` adds one for a pointer someone else owns.

#include <glib-object.h>

#include <memory>

namespace sorvani::shell::gtk {

// Releases with the type's own function, as in Handle<GUri, g_uri_unref>.
template <class T, auto Release>
struct ReleaseWith {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<T, Release>>;

template <class T>
using GObjectPtr = Handle<T, g_object_unref>;

template <class T>
GObjectPtr<T> take(T* p) {
  return GObjectPtr<T>(p);
}

template <class T>
GObjectPtr<T> borrow(T* p) {
  if (p) g_object_ref(p);
  return GObjectPtr<T>(p);
}

using GCharPtr = Handle<gchar, g_free>;
using GErrorPtr = Handle<GError, g_error_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using GUriPtr = Handle<GUri, g_uri_unref>;

}  // namespace sorvani::shell::gtk
