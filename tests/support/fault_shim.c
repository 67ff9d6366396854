/* Loaded with LD_PRELOAD into the tool by the save's fault tests. It counts
 * the calls to one function and makes the Nth of them fail, or kills the
 * process right before it runs:
 *
 *   KORV_FAULT_CALL   write, pwrite, fallocate, ftruncate, fsync, fdatasync,
 *                     close, rename, unlink, unlinkat, fchmod, or
 *                     pthread_create (which fails with EAGAIN from the Nth
 *                     call on, as where no more threads may start)
 *   KORV_FAULT_NTH    which call, counting from 1
 *   KORV_FAULT_ERRNO  the errno the call fails with, e.g. 5 for EIO
 *   KORV_FAULT_KILL   when set, SIGKILL instead of a failure
 *   KORV_FAULT_SHORT  when set, the Nth write or pwrite writes half of its
 *                     bytes and succeeds, and every later call of that kind
 *                     fails, as on a disk that fills up mid-write
 *   KORV_FAULT_MARK   a file created when the fault strikes, so that the
 *                     test can tell a run that never made the Nth call
 *
 * Without KORV_FAULT_CALL every call passes through unchanged. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static long callsSeen;
static int isStruck;

enum { PASS, FAIL, SHORT };

static void setErrno(void) {
  const char* err = getenv("KORV_FAULT_ERRNO");
  errno = err != NULL ? atoi(err) : EIO;
}

/* FAIL when this call of name is the one to fault, with errno set (or the
 * process dies); SHORT when a write is to stop half-way. */
static int strikes(const char* name) {
  const char* call = getenv("KORV_FAULT_CALL");
  if (call == NULL || strcmp(call, name) != 0) return PASS;
  const int isShort = getenv("KORV_FAULT_SHORT") != NULL;
  if (isShort && isStruck) {
    setErrno();
    return FAIL;
  }
  const char* nth = getenv("KORV_FAULT_NTH");
  if (nth == NULL || ++callsSeen != atol(nth)) return PASS;
  const char* mark = getenv("KORV_FAULT_MARK");
  if (mark != NULL) {
    /* Straight to the kernel: close() and write() are faulted here. */
    const long fd = syscall(SYS_openat, AT_FDCWD, mark,
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  if (getenv("KORV_FAULT_KILL") != NULL) kill(getpid(), SIGKILL);
  isStruck = 1;
  if (isShort) return SHORT;
  setErrno();
  return FAIL;
}

/* A write that strikes short writes half (a lone byte whole); any other
 * call that strikes fails. */
static int shortened(const char* name, size_t* n) {
  const int outcome = strikes(name);
  if (outcome == SHORT && *n > 1) *n /= 2;
  return outcome == FAIL;
}

static int fails(const char* name) {
  const int outcome = strikes(name);
  if (outcome == SHORT) setErrno();
  return outcome != PASS;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

ssize_t write(int fd, const void* buf, size_t n) {
  if (shortened("write", &n)) return -1;
  return NEXT("write", ssize_t(*)(int, const void*, size_t))(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (shortened("pwrite", &n)) return -1;
  return NEXT("pwrite", ssize_t(*)(int, const void*, size_t, off_t))(fd, buf, n,
                                                                     offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  return pwrite(fd, buf, n, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (fails("fallocate")) return -1;
  return NEXT("fallocate", int (*)(int, int, off_t, off_t))(fd, mode, offset,
                                                            length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return fallocate(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length) {
  if (fails("ftruncate")) return -1;
  return NEXT("ftruncate", int (*)(int, off_t))(fd, length);
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int fsync(int fd) {
  if (fails("fsync")) return -1;
  return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
  if (fails("fdatasync")) return -1;
  return NEXT("fdatasync", int (*)(int))(fd);
}

int close(int fd) {
  if (fails("close")) {
    /* A failing close still releases the descriptor, as Linux does. */
    NEXT("close", int (*)(int))(fd);
    return -1;
  }
  return NEXT("close", int (*)(int))(fd);
}

int rename(const char* from, const char* to) {
  if (fails("rename")) return -1;
  return NEXT("rename", int (*)(const char*, const char*))(from, to);
}

int unlink(const char* path) {
  if (fails("unlink")) return -1;
  return NEXT("unlink", int (*)(const char*))(path);
}

int unlinkat(int dir, const char* path, int flags) {
  if (fails("unlinkat")) return -1;
  return NEXT("unlinkat", int (*)(int, const char*, int))(dir, path, flags);
}

int fchmod(int fd, mode_t mode) {
  if (fails("fchmod")) return -1;
  return NEXT("fchmod", int (*)(int, mode_t))(fd, mode);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                   void* (*start)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                     void*);
  const char* call = getenv("KORV_FAULT_CALL");
  if (call != NULL && strcmp(call, "pthread_create") == 0 &&
      (isStruck || strikes("pthread_create") == FAIL)) {
    return EAGAIN;
  }
  if (real == NULL) real = dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attr, start, arg);
}
