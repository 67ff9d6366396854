/* Loaded with LD_PRELOAD into the tool by the save's fault tests. It counts
 * the calls to one function and makes the Nth of them fail, or kills the
 * process right before it runs:
 *
 *   KORV_FAULT_CALL   write, pwrite, fallocate, ftruncate, fsync, fdatasync,
 *                     close, rename or unlink
 *   KORV_FAULT_NTH    which call, counting from 1
 *   KORV_FAULT_ERRNO  the errno the call fails with, e.g. 5 for EIO
 *   KORV_FAULT_KILL   when set, SIGKILL instead of a failure
 *   KORV_FAULT_MARK   a file created when the fault strikes, so that the
 *                     test can tell a run that never made the Nth call
 *
 * Without KORV_FAULT_CALL every call passes through unchanged. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static long callsSeen;

/* True when this call of name is the one to fault; then errno is set (or
 * the process dies). */
static int strikes(const char* name) {
  const char* call = getenv("KORV_FAULT_CALL");
  if (call == NULL || strcmp(call, name) != 0) return 0;
  const char* nth = getenv("KORV_FAULT_NTH");
  if (nth == NULL || ++callsSeen != atol(nth)) return 0;
  const char* mark = getenv("KORV_FAULT_MARK");
  if (mark != NULL) {
    /* Straight to the kernel: close() and write() are faulted here. */
    const long fd = syscall(SYS_openat, AT_FDCWD, mark,
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  if (getenv("KORV_FAULT_KILL") != NULL) kill(getpid(), SIGKILL);
  const char* err = getenv("KORV_FAULT_ERRNO");
  errno = err != NULL ? atoi(err) : EIO;
  return 1;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

ssize_t write(int fd, const void* buf, size_t n) {
  if (strikes("write")) return -1;
  return NEXT("write", ssize_t(*)(int, const void*, size_t))(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (strikes("pwrite")) return -1;
  return NEXT("pwrite", ssize_t(*)(int, const void*, size_t, off_t))(fd, buf, n,
                                                                     offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  return pwrite(fd, buf, n, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (strikes("fallocate")) return -1;
  return NEXT("fallocate", int (*)(int, int, off_t, off_t))(fd, mode, offset,
                                                            length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return fallocate(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length) {
  if (strikes("ftruncate")) return -1;
  return NEXT("ftruncate", int (*)(int, off_t))(fd, length);
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int fsync(int fd) {
  if (strikes("fsync")) return -1;
  return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
  if (strikes("fdatasync")) return -1;
  return NEXT("fdatasync", int (*)(int))(fd);
}

int close(int fd) {
  if (strikes("close")) {
    /* A failing close still releases the descriptor, as Linux does. */
    NEXT("close", int (*)(int))(fd);
    return -1;
  }
  return NEXT("close", int (*)(int))(fd);
}

int rename(const char* from, const char* to) {
  if (strikes("rename")) return -1;
  return NEXT("rename", int (*)(const char*, const char*))(from, to);
}

int unlink(const char* path) {
  if (strikes("unlink")) return -1;
  return NEXT("unlink", int (*)(const char*))(path);
}
