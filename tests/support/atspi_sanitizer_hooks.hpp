// The sanitizer settings of a test executable that asks the accessibility bus for elements: the
// accessibility library keeps a cache of the elements looked at for the process. It allocates
// through GLib, built without frame pointers: the slow unwinder finds the library's frames, so
// that only its allocations are left out. Include in one source of the executable only.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
