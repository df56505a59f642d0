// A library preloaded as a heap that defines no malloc but dlopen()s a heap of its own
// (jemalloc) into the run, with RTLD_GLOBAL, when it loads.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void open_heap() {
  dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace
