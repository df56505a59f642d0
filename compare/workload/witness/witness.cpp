// The witness heapsweep-compare preloads after the heap into every run of a user's command. In
// each process it is loaded into (the command's own, each child it starts, each program one of
// them exec's) its constructor leaves one record in the folder named by HEAPSWEEP_WITNESS_DIR:
// the process, its parent, its program and the object that serves the program's malloc
// (witness_format.h). The companion reads these records after the run; a process that left none
// or names another object escaped the heap.
//
// It defines nothing the program could bind to (everything is hidden), interposes no call, and
// does its work once, at load, before main.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "compare/probe/probe_parts.h"
#include "compare/workload/witness/witness_format.h"

namespace {

using probe::MainProgram;
using probe::Text;

// More images than one process ever exec's under a command worth measuring.
constexpr unsigned long long MOST_IMAGES = 4096;

// Writes the whole of `bytes` and its NUL; false when any of it could not be written.
bool write_field(int file, const char* bytes) {
  const std::size_t size = std::strlen(bytes) + 1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(file, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The program as the kernel names it: for a script, its interpreter.
void program_path(char (&path)[4096]) {
  const ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
  if (got > 0) {
    path[got] = '\0';
  } else {
    path[0] = '?';
    path[1] = '\0';
  }
}

// Whether `address` is a malloc its object defines, rather than a program's PLT entry that
// stands for one defined elsewhere (the loader's lookup of an undefined symbol never matches).
bool defines_malloc(void* address) {
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) {
    return false;
  }
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  return symbol != nullptr && symbol->st_shndx != SHN_UNDEF && info.dli_sname != nullptr &&
         std::strcmp(info.dli_sname, "malloc") == 0 && info.dli_saddr == address;
}

// The malloc of the first object in load order, the program left out, that defines one itself.
int find_defining_object(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  const char* name = info->dlpi_name;
  if (name == nullptr || *name == '\0') {
    return 0;
  }
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    return 0;
  }
  void* address = dlsym(handle, "malloc");
  Dl_info where{};
  const bool here = address != nullptr && dladdr(address, &where) != 0 &&
                    where.dli_fname != nullptr && std::strcmp(where.dli_fname, name) == 0;
  dlclose(handle);
  if (here) {
    *static_cast<void**>(data) = address;
  }
  return here ? 1 : 0;
}

void* first_malloc_after_the_program() {
  void* found = nullptr;
  dl_iterate_phdr(find_defining_object, &found);
  return found;
}

// What the program's own calls to malloc reach: the address its relocation slot holds once the
// loader has bound it; before that (lazy binding), or for a program with no slot, what the
// loader's lookup in the global scope finds, which is also what every library's calls reach.
const void* malloc_address(const MainProgram& program, const char*& how) {
  void** slots[1];
  if (probe::slots_of(program, "malloc", slots, 1) == 1) {
    void* bound = *slots[0];
    if (bound != nullptr && !probe::holds(program, bound)) {
      how = "slot";
      return bound;
    }
  }
  how = "lookup";
  void* found = dlsym(RTLD_DEFAULT, "malloc");
  if (found != nullptr && probe::holds(program, found) && !defines_malloc(found)) {
    // A program built without position independence that only calls malloc has its PLT entry
    // for it as the address every lookup returns (Debian's python3.11 is one): the malloc behind
    // it is the first object after the program that defines one.
    void* behind = first_malloc_after_the_program();
    if (behind != nullptr) {
      how = "behind-plt";
      return behind;
    }
  }
  return found;
}

// The object holding `address` by the path the loader opened it with; the program itself (a
// malloc linked into it) by its executable.
void object_of(const MainProgram& program, const void* address, const char* self, Text& object) {
  Dl_info info{};
  if (address == nullptr) {
    object.add("none");
  } else if (!probe::holds(program, address) && dladdr(address, &info) != 0 &&
             info.dli_fname != nullptr && *info.dli_fname != '\0') {
    object.add(info.dli_fname);
  } else {
    object.add(self);
  }
}

// A file of its own for this image, never one that is there already (a planted file or link):
// PID.0, or the next free IMAGE when this process exec'd before.
int record_file(const char* folder, Text& path) {
  for (unsigned long long image = 0; image < MOST_IMAGES; ++image) {
    path = Text{};
    path.add(folder);
    path.add("/");
    path.add(static_cast<unsigned long long>(getpid()));
    path.add(".");
    path.add(image);
    const int file = open(path.bytes, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file >= 0 || errno != EEXIST) {
      return file;
    }
  }
  return -1;
}

__attribute__((constructor)) void leave_record() {
  const int saved_errno = errno;
  const char* folder = probe::last_setting(HEAPSWEEP_WITNESS_DIR_VARIABLE);
  if (folder == nullptr || *folder != '/') {
    errno = saved_errno;
    return;
  }
  const MainProgram program = probe::read_main_program();
  char self[4096];
  program_path(self);
  const char* how = "";
  const void* address = malloc_address(program, how);
  Text object;
  object_of(program, address, self, object);
  Text pid;
  pid.add(static_cast<unsigned long long>(getpid()));
  Text parent;
  parent.add(static_cast<unsigned long long>(getppid()));
  Text path;
  const int file = record_file(folder, path);
  if (file >= 0) {
    // A record cut short lacks its last field, which the companion refuses; one whose file
    // could not be closed cleanly is taken away, so that the process shows as one that left
    // none rather than as one whose record may be wrong.
    const bool whole = write_field(file, HEAPSWEEP_WITNESS_MAGIC) && write_field(file, pid.bytes) &&
                       write_field(file, parent.bytes) && write_field(file, self) &&
                       write_field(file, object.bytes) && write_field(file, how) &&
                       write_field(file, HEAPSWEEP_WITNESS_END);
    if (close(file) != 0 && whole) {
      unlink(path.bytes);
    }
  }
  errno = saved_errno;
}

}  // namespace
