/* SPDX-License-Identifier: Apache-2.0 */
/*
 * tested.c -- the object the checks run against is named by the file the
 * loader mapped it from, never by where it was meant to come from: a
 * library path the loader split or expanded, or a bundle unpacked without
 * its files, would otherwise test another copy under the bundle's name.
 *
 * It is the one the loader bound the program's libzunmxml.so.1 to, and the
 * only mapped object allowed to define one of the library's exports or to
 * carry its SONAME: any other (a preloaded one, say) could take some of the
 * calls, and the checks would prove another object than the one named.
 * Each mapped object is read off its own dynamic section, never judged by
 * the name of its file.
 */
#include "tested.h"

#include <dlfcn.h> /* dladdr1, dlinfo, RTLD_NOLOAD: _GNU_SOURCE */
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <limits.h>
#include <link.h> /* dl_iterate_phdr, ElfW: _GNU_SOURCE */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "interpose.h"
#include "sha256.h"

static const char kSoname[] = "libzunmxml.so.1";
static const char *const kExports[] = {"zunmxmlNewElementText", "zunmxmlNewElementTextf", "zunmxmlNewElementOpaque",
                                       "zunmxmlNewElementReal", "zunmxmlNewElementInteger"};

/* The object the loader bound libzunmxml.so.1 to (tested_identify), or NULL. */
static const struct link_map *tested_map;

/* A path as one line: a byte that is no printable ASCII, and '\', as \ooo. */
static void put_name(FILE *out, const char *name) {
  const unsigned char *byte;
  for (byte = (const unsigned char *)name; *byte != '\0'; ++byte) {
    if (*byte < 0x20 || *byte >= 0x7f || *byte == '\\') {
      fprintf(out, "\\%03o", *byte);
    } else {
      fputc(*byte, out);
    }
  }
}

/* The file the loader mapped a symbol's definition from, or NULL. */
static const char *mapped_from(const void *address) {
  Dl_info info;
  if (address == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL || info.dli_fname[0] == '\0') {
    return NULL;
  }
  return info.dli_fname;
}

static int same_file(const char *a, const char *b) {
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

/* `file` lies in `folder` itself (not below it). */
static int in_folder(const char *file, const char *folder) {
  char real_file[PATH_MAX];
  char real_folder[PATH_MAX];
  const char *slash;
  size_t length;
  if (folder == NULL || realpath(file, real_file) == NULL || realpath(folder, real_folder) == NULL) { return 0; }
  slash = strrchr(real_file, '/');
  length = strlen(real_folder);
  return slash != NULL && (size_t)(slash - real_file) == length && strncmp(real_file, real_folder, length) == 0;
}

/* ---- preloaded objects ---- */

/* One entry of a preload list names `file`: an entry with a '/' is the file
 * at that path; one without is a name the loader searched its folders for. */
static int entry_names(const char *entry, size_t length, const char *file) {
  char path[PATH_MAX];
  const char *base = strrchr(file, '/');
  if (length == 0 || length >= sizeof path) { return 0; }
  memcpy(path, entry, length);
  path[length] = '\0';
  if (strchr(path, '/') != NULL) { return same_file(path, file); }
  return strcmp(base != NULL ? base + 1 : file, path) == 0;
}

static int list_names(const char *list, const char *separators, const char *file) {
  while (list != NULL && *list != '\0') {
    size_t length;
    list += strspn(list, separators);
    length = strcspn(list, separators);
    if (entry_names(list, length, file)) { return 1; }
    list += length;
  }
  return 0;
}

/* What preloads `file` (the loader's own lists, with its separators), or NULL. */
static const char *preloaded_by(const char *file) {
  static char etc_list[8192];
  static int etc_read;
  if (file == NULL || file[0] == '\0') { return NULL; }
  if (list_names(getenv("LD_PRELOAD"), " :", file)) { return "LD_PRELOAD"; }
  if (!etc_read) {
    int fd = open("/etc/ld.so.preload", O_RDONLY | O_CLOEXEC);
    size_t length = 0;
    etc_read = 1;
    while (fd >= 0 && length < sizeof etc_list - 1) {
      ssize_t got = read(fd, etc_list + length, sizeof etc_list - 1 - length);
      if (got < 0 && errno == EINTR) { continue; }
      if (got <= 0) { break; }
      length += (size_t)got;
    }
    if (fd >= 0) { close(fd); }
    etc_list[length] = '\0';
  }
  return list_names(etc_list, " \t\n:", file) ? "/etc/ld.so.preload" : NULL;
}

/* ---- each mapped object, read off its dynamic section ---- */

/* [address, address + size) as a pointer into one of the object's loaded
 * segments, or NULL. */
static const void *in_segments(const struct dl_phdr_info *info, uintptr_t address, size_t size) {
  ElfW(Half) index;
  for (index = 0; index < info->dlpi_phnum; ++index) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[index];
    uintptr_t start = (uintptr_t)info->dlpi_addr + (uintptr_t)segment->p_vaddr;
    if (segment->p_type == PT_LOAD && address >= start && size <= segment->p_memsz &&
        address - start <= segment->p_memsz - size) {
      return (const void *)address;
    }
  }
  return NULL;
}

/* An address of the dynamic section: the loader makes most of them absolute
 * where the section is writable, and leaves them relative to the object where
 * it is not (the vDSO's).  Either way, it must lie in the object. */
static const void *dynamic_address(const struct dl_phdr_info *info, ElfW(Addr) value, size_t size) {
  const void *at = in_segments(info, (uintptr_t)value, size);
  return at != NULL ? at : in_segments(info, (uintptr_t)value + (uintptr_t)info->dlpi_addr, size);
}

/* `count` items of `each` bytes from `address`, within the object, or NULL. */
static const void *in_object(const struct dl_phdr_info *info, uintptr_t address, uint64_t count, size_t each) {
  if (count > (uint64_t)SIZE_MAX / each) { return NULL; }
  return in_segments(info, address, (size_t)count * each);
}

/* How many symbols the dynamic symbol table holds, from a hash table (both
 * are what the loader itself reads); 0 when neither can be read. */
static size_t symbol_count(const struct dl_phdr_info *info, ElfW(Addr) gnu_hash, ElfW(Addr) sysv_hash) {
  if (gnu_hash != 0) {
    /* nbuckets, symoffset, bloom_size, bloom_shift; the bloom words; the
     * buckets; the chains, the last of each with its low bit set. */
    const uint32_t *header = dynamic_address(info, gnu_hash, 4 * sizeof(uint32_t));
    const uint32_t *buckets;
    uint32_t last = 0;
    uint32_t index;
    if (header == NULL || header[0] == 0 || in_object(info, (uintptr_t)(header + 4), header[2], sizeof(ElfW(Addr))) == NULL) {
      return 0;
    }
    buckets = (const uint32_t *)((uintptr_t)(header + 4) + (uintptr_t)header[2] * sizeof(ElfW(Addr)));
    if (in_object(info, (uintptr_t)buckets, header[0], sizeof(uint32_t)) == NULL) { return 0; }
    for (index = 0; index < header[0]; ++index) {
      if (buckets[index] > last) { last = buckets[index]; }
    }
    if (last < header[1]) { return header[1]; } /* no symbol is hashed */
    for (;;) {
      const uint32_t *chain = buckets + header[0] + (last - header[1]);
      if (in_segments(info, (uintptr_t)chain, sizeof *chain) == NULL) { return 0; }
      if (*chain & 1u) { return (size_t)last + 1; }
      ++last; /* the chain ends within the object, or the test above fails */
    }
  }
  if (sysv_hash != 0) {
    const ElfW(Word) *header = dynamic_address(info, sysv_hash, 2 * sizeof(ElfW(Word)));
    return header != NULL ? header[1] : 0; /* nchain: one a symbol */
  }
  return 0;
}

struct facts {
  int unreadable;     /* its dynamic section cannot be read */
  int soname;         /* it carries the SONAME libzunmxml.so.1 */
  const char *export; /* the first of the exports it defines, or NULL */
};

static int string_is(const char *strings, size_t size, ElfW(Word) offset, const char *name) {
  size_t length = strlen(name);
  return offset < size && size - offset > length && memcmp(strings + offset, name, length + 1) == 0;
}

static struct facts read_facts(const struct dl_phdr_info *info, const ElfW(Dyn) *dynamic, size_t entries) {
  struct facts facts = {1, 0, NULL};
  ElfW(Addr) strtab = 0;
  ElfW(Addr) symtab = 0;
  ElfW(Addr) gnu_hash = 0;
  ElfW(Addr) sysv_hash = 0;
  size_t strsz = 0;
  size_t syment = sizeof(ElfW(Sym));
  size_t soname = SIZE_MAX;
  const char *strings;
  const unsigned char *symbols;
  size_t count;
  size_t entry;
  const size_t exports = sizeof kExports / sizeof kExports[0];
  size_t first = exports; /* the first of kExports it defines */
  for (entry = 0; entry < entries && dynamic[entry].d_tag != DT_NULL; ++entry) {
    const ElfW(Dyn) *d = &dynamic[entry];
    switch (d->d_tag) {
      case DT_STRTAB: strtab = d->d_un.d_ptr; break;
      case DT_SYMTAB: symtab = d->d_un.d_ptr; break;
      case DT_STRSZ: strsz = (size_t)d->d_un.d_val; break;
      case DT_SYMENT: syment = (size_t)d->d_un.d_val; break;
      case DT_HASH: sysv_hash = d->d_un.d_ptr; break;
      case DT_GNU_HASH: gnu_hash = d->d_un.d_ptr; break;
      case DT_SONAME: soname = (size_t)d->d_un.d_val; break;
      default: break;
    }
  }
  strings = strtab != 0 && strsz != 0 ? dynamic_address(info, strtab, strsz) : NULL;
  if (strings == NULL) { return facts; }
  facts.soname = soname != SIZE_MAX && string_is(strings, strsz, (ElfW(Word))soname, kSoname);
  count = symbol_count(info, gnu_hash, sysv_hash);
  if (count == 0 || symtab == 0 || syment < sizeof(ElfW(Sym)) || count > SIZE_MAX / syment ||
      (symbols = dynamic_address(info, symtab, count * syment)) == NULL) {
    return facts;
  }
  facts.unreadable = 0;
  for (entry = 0; entry < count && first != 0; ++entry) {
    const ElfW(Sym) *symbol = (const ElfW(Sym) *)(const void *)(symbols + entry * syment);
    size_t index;
    if (symbol->st_shndx == SHN_UNDEF || ELF32_ST_BIND(symbol->st_info) == STB_LOCAL) { continue; }
    for (index = 0; index < first; ++index) {
      if (string_is(strings, strsz, symbol->st_name, kExports[index])) { first = index; }
    }
  }
  if (first < exports) { facts.export = kExports[first]; }
  return facts;
}

enum { MAX_OTHERS = 8 };

struct scan {
  const ElfW(Dyn) *tested_dynamic;
  struct {
    const char *name;
    struct facts facts;
  } others[MAX_OTHERS];
  int count;
};

static int scan_object(struct dl_phdr_info *info, size_t size, void *data) {
  struct scan *scan = data;
  ElfW(Half) index;
  (void)size;
  for (index = 0; index < info->dlpi_phnum; ++index) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[index];
    const ElfW(Dyn) *dynamic;
    struct facts facts;
    if (segment->p_type != PT_DYNAMIC) { continue; }
    dynamic = (const ElfW(Dyn) *)((uintptr_t)info->dlpi_addr + (uintptr_t)segment->p_vaddr);
    if (dynamic == scan->tested_dynamic) { return 0; }
    facts = read_facts(info, dynamic, (size_t)segment->p_memsz / sizeof *dynamic);
    if (facts.unreadable || facts.soname || facts.export != NULL) {
      if (scan->count < MAX_OTHERS) {
        scan->others[scan->count].name = info->dlpi_name;
        scan->others[scan->count].facts = facts;
      }
      ++scan->count;
    }
    return 0;
  }
  return 0; /* no dynamic section: it defines nothing the loader binds */
}

/* The object the loader bound the program's libzunmxml.so.1 to: asked of the
 * loader by that name (it matches the SONAMEs of the objects it mapped);
 * else the one zunmxmlNewElementText resolves to. */
static const struct link_map *bound_object(void) {
  struct link_map *map = NULL;
  void *handle = dlopen(kSoname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != NULL) {
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) { map = NULL; }
    dlclose(handle); /* still mapped: the program needs it */
  }
  if (map == NULL) {
    Dl_info info;
    void *symbol = dlsym(RTLD_DEFAULT, kExports[0]);
    if (symbol == NULL || dladdr1(symbol, &info, (void **)&map, RTLD_DL_LINKMAP) == 0) { map = NULL; }
  }
  return map;
}

/* The object's file for people to read: its real path where it has one. */
static const char *shown_path(const char *name, char real[PATH_MAX]) {
  if (name == NULL || name[0] == '\0') { return "this program"; }
  return realpath(name, real) != NULL ? real : name;
}

static void refuse_other(const char *name, const struct facts *facts) {
  char real[PATH_MAX];
  const char *preloader = preloaded_by(name);
  fputs("zunmxml-conformance: ", stderr);
  put_name(stderr, shown_path(name, real));
  if (preloader != NULL) { fprintf(stderr, " (preloaded: %s)", preloader); }
  if (facts->unreadable) {
    fputs(" has a dynamic section that cannot be read: it may define the library's exports", stderr);
  } else {
    if (facts->export != NULL) { fprintf(stderr, " defines %s", facts->export); }
    if (facts->soname) { fprintf(stderr, "%s carries the SONAME %s", facts->export != NULL ? " and" : "", kSoname); }
  }
  fputs(", beside the tested ", stderr);
  put_name(stderr, tested_map != NULL ? shown_path(tested_map->l_name, real) : kSoname);
  fputs(": calls may reach it instead; nothing was tested\n", stderr);
}

int tested_identify(const struct tested_request *request) {
  struct scan scan;
  int index;
  memset(&scan, 0, sizeof scan);
  tested_map = bound_object();
  if (request->object != NULL) {
    /* With --installed, --object names the copy an install just put in place. */
    const char *meant = request->installed ? "the one installed" : "the bundle's";
    const char *object = tested_map != NULL ? tested_map->l_name : NULL;
    if (object == NULL || object[0] == '\0' || !same_file(object, request->object)) {
      char real[PATH_MAX];
      const char *shown = object != NULL && object[0] != '\0' ? shown_path(object, real) : "nowhere";
      const char *preloader = preloaded_by(object);
      fputs("zunmxml-conformance: the loader mapped libzunmxml.so.1 from ", stderr);
      put_name(stderr, shown);
      fprintf(stderr, ", not %s ", meant);
      put_name(stderr, request->object);
      fprintf(stderr, ": nothing of %s was tested", meant);
      if (preloader != NULL) { fprintf(stderr, "; it is preloaded (%s)", preloader); }
      fputc('\n', stderr);
      fputs("# object: ", stdout);
      put_name(stdout, shown);
      fprintf(stdout, ", which is not %s ", meant);
      put_name(stdout, request->object);
      fputc('\n', stdout);
      return TESTED_OTHER_OBJECT;
    }
  }
  scan.tested_dynamic = tested_map != NULL ? tested_map->l_ld : NULL;
  dl_iterate_phdr(scan_object, &scan);
  for (index = 0; index < scan.count && index < MAX_OTHERS; ++index) {
    refuse_other(scan.others[index].name, &scan.others[index].facts);
  }
  if (scan.count > MAX_OTHERS) { fprintf(stderr, "zunmxml-conformance: and %d more such objects\n", scan.count - MAX_OTHERS); }
  return scan.count != 0 ? TESTED_INTERPOSED : 0;
}

int tested_defines(const void *address) {
  Dl_info info;
  struct link_map *map = NULL;
  return address != NULL && tested_map != NULL && dladdr1(address, &info, (void **)&map, RTLD_DL_LINKMAP) != 0 &&
         map == tested_map;
}

static void describe_support(const struct tested_request *request) {
  static const char *const kRoutines[] = {"cstr_vasprintf", "slab_cbcontext_free"};
  const void *addresses[2];
  int index;
  addresses[0] = observe_support_format();
  addresses[1] = observe_support_release();
  fputs("# support libraries:", stdout);
  for (index = 0; index < 2; ++index) {
    const char *file = mapped_from(addresses[index]);
    char real[PATH_MAX];
    if (file != NULL && realpath(file, real) != NULL) { file = real; }
    if (file == NULL) {
      printf("%s %s not loaded (no library defines it)", index ? "," : "", kRoutines[index]);
    } else {
      printf("%s %s from ", index ? "," : "", kRoutines[index]);
      put_name(stdout, file);
      printf(" (%s)", in_folder(file, request->standins) ? "the bundle's stand-in" : "the platform's");
    }
  }
  fputc('\n', stdout);
}

void tested_describe(const struct tested_request *request) {
  /* A function of Mini-XML's that the program does not define itself. */
  const char *minixml = mapped_from(dlsym(RTLD_DEFAULT, "mxmlDelete"));
  const char *object = tested_map != NULL && tested_map->l_name[0] != '\0' ? tested_map->l_name : NULL;
  char real[PATH_MAX];
  char hex[SHA256_HEX];
  struct utsname system;
  const char *whose = request->installed ? "the installed one" : "as the loader found it";
  if (object == NULL) {
    printf("# object: none: the loader mapped no %s\n", kSoname);
    return; /* constructors_resolve says so, as a check */
  }
  if (request->object != NULL && !request->installed) { whose = "the bundle's"; }
  object = shown_path(object, real);
  fputs("# object: ", stdout);
  put_name(stdout, object);
  if (sha256_file(object, hex)) {
    printf(" (%s), sha256 %s\n", whose, hex);
  } else {
    printf(" (%s), sha256 unknown: the file cannot be read\n", whose);
  }
  describe_support(request);
  /* No release of Mini-XML records its version in the library itself. */
  fputs("# Mini-XML: ", stdout);
  put_name(stdout, minixml != NULL ? minixml : "not loaded");
  fputs(", release unknown\n", stdout);
  printf("# glibc: %s\n", gnu_get_libc_version());
  if (uname(&system) == 0) { printf("# kernel: %s %s %s\n", system.sysname, system.release, system.machine); }
}
