/* SPDX-License-Identifier: Apache-2.0 */
/*
 * device_status -- prints a status report of this machine as XML.
 *
 * Shows each of the five constructors: the host name as text, the uptime as
 * formatted text, the load averages as reals, memory figures as integers and
 * the kernel's version line as one opaque string.  Every constructor either
 * adds a complete element or returns NULL, so the program only checks the
 * result of each call; a failed call leaves the document as it was.
 */
#define _POSIX_C_SOURCE 200809L

#include <zunmxml.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failed(const char *element) {
  fprintf(stderr, "device_status: could not add <%s> to the report\n", element);
  return 0;
}

/* Reads the first line of `path` into `line` without its newline. */
static int read_first_line(const char *path, char *line, size_t size) {
  FILE *file = fopen(path, "r");
  int ok = file != NULL && fgets(line, (int)size, file) != NULL;
  if (file != NULL) {
    fclose(file);
  }
  if (ok) {
    line[strcspn(line, "\n")] = '\0';
  }
  return ok;
}

static int add_host(mxml_node_t *report) {
  char host[HOST_NAME_MAX + 1] = "";
  if (gethostname(host, sizeof host) != 0) {
    strcpy(host, "unknown");
  }
  host[sizeof host - 1] = '\0';
  return zunmxmlNewElementText(report, "host", 0, host) ? 1 : failed("host");
}

static int add_uptime(mxml_node_t *report) {
  char line[128];
  double seconds;
  long total;
  if (!read_first_line("/proc/uptime", line, sizeof line) ||
      sscanf(line, "%lf", &seconds) != 1) {
    return 1; /* nothing to report on this system */
  }
  total = (long)seconds;
  return zunmxmlNewElementTextf(report, "uptime", 0, "%ld days %02ld:%02ld:%02ld",
                                total / 86400, total / 3600 % 24,
                                total / 60 % 60, total % 60)
             ? 1
             : failed("uptime");
}

static int add_load(mxml_node_t *report) {
  static const char *const names[] = {"one-minute", "five-minutes", "fifteen-minutes"};
  double averages[3];
  char line[128];
  mxml_node_t *load;
  size_t i;
  if (!read_first_line("/proc/loadavg", line, sizeof line) ||
      sscanf(line, "%lf %lf %lf", &averages[0], &averages[1], &averages[2]) != 3) {
    return 1;
  }
  if ((load = zunmxmlNewElementText(report, "load", 0, NULL)) == NULL) {
    return failed("load");
  }
  for (i = 0; i < 3; i++) {
    if (!zunmxmlNewElementReal(load, names[i], averages[i])) {
      return failed(names[i]);
    }
  }
  return 1;
}

/* MemTotal, MemFree and MemAvailable from /proc/meminfo, in kB. */
static int add_memory(mxml_node_t *report) {
  static const struct { const char *key; const char *element; } figures[] = {
      {"MemTotal:", "total-kb"}, {"MemFree:", "free-kb"}, {"MemAvailable:", "available-kb"}};
  char line[256];
  mxml_node_t *memory;
  FILE *meminfo = fopen("/proc/meminfo", "r");
  int ok = 1;
  if (meminfo == NULL) {
    return 1;
  }
  if ((memory = zunmxmlNewElementText(report, "memory", 0, NULL)) == NULL) {
    fclose(meminfo);
    return failed("memory");
  }
  while (ok && fgets(line, sizeof line, meminfo) != NULL) {
    size_t i;
    for (i = 0; i < sizeof figures / sizeof figures[0]; i++) {
      size_t key_length = strlen(figures[i].key);
      long kilobytes;
      if (strncmp(line, figures[i].key, key_length) == 0 &&
          sscanf(line + key_length, "%ld", &kilobytes) == 1 && kilobytes <= INT_MAX) {
        ok = zunmxmlNewElementInteger(memory, figures[i].element, (int)kilobytes)
                 ? 1
                 : failed(figures[i].element);
      }
    }
  }
  fclose(meminfo);
  return ok;
}

static int add_kernel(mxml_node_t *report) {
  char line[512];
  if (!read_first_line("/proc/version", line, sizeof line)) {
    return 1;
  }
  return zunmxmlNewElementOpaque(report, "kernel", line) ? 1 : failed("kernel");
}

/* One element a line, indented by depth; leaf elements keep their value inline. */
static const char *layout(mxml_node_t *node, int where) {
  static const char *const indents[] = {"\n", "\n  ", "\n    ", "\n      ", "\n        "};
  const size_t deepest = sizeof indents / sizeof indents[0] - 1;
  mxml_node_t *first = mxmlGetFirstChild(node);
  int has_elements = first != NULL && mxmlGetType(first) == MXML_ELEMENT;
  size_t depth = 0;
  mxml_node_t *up;
  if (mxmlGetParent(node) == NULL) {
    return NULL; /* the <?xml ...?> declaration */
  }
  for (up = mxmlGetParent(node); mxmlGetParent(up) != NULL; up = mxmlGetParent(up)) {
    depth++;
  }
  if (where == MXML_WS_BEFORE_OPEN || (where == MXML_WS_BEFORE_CLOSE && has_elements)) {
    return indents[depth < deepest ? depth : deepest];
  }
  return NULL;
}

int main(void) {
  mxml_node_t *document = mxmlNewXML("1.0");
  mxml_node_t *report;
  int ok;
  if (document == NULL) {
    fputs("device_status: out of memory\n", stderr);
    return 1;
  }
  report = zunmxmlNewElementText(document, "device-status", 0, NULL);
  ok = report != NULL ? 1 : failed("device-status");
  ok = ok && add_host(report) && add_uptime(report) && add_load(report) &&
       add_memory(report) && add_kernel(report);
  if (ok) {
    ok = mxmlSaveFile(document, stdout, layout) == 0 && putchar('\n') != EOF;
  }
  mxmlDelete(document);
  return ok ? 0 : 1;
}
