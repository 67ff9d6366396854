#include "livefile/trusted_path.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "livefile/private_file.h"

namespace livefile {
namespace {

// As the kernel allows in one path lookup.
constexpr int maxSymbolicLinks = 40;

std::string joinPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The name the account database gives an owner, else its number: lookUp is
// getpwuid_r or getgrgid_r, Entry the record it fills.
template <class Entry, class Id, class LookUp>
std::string nameOf(Id id, LookUp lookUp, char* Entry::*name) {
  Entry entry;
  Entry* found = nullptr;
  char buffer[4096];
  if (lookUp(id, &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr) {
    return found->*name;
  }
  return std::to_string(id);
}

std::string userName(uid_t uid) {
  return nameOf<struct passwd>(uid, ::getpwuid_r, &passwd::pw_name);
}

std::string groupName(gid_t gid) {
  return nameOf<struct group>(gid, ::getgrgid_r, &group::gr_name);
}

bool isTrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// Who besides the owner may change the directory's entries; empty when
// nobody may.
std::string otherWriters(const struct stat& info) {
  if (info.st_mode & S_IWOTH) return "every user";
  if ((info.st_mode & S_IWGRP) && info.st_gid != 0) {
    return "group " + groupName(info.st_gid);
  }
  return "";
}

std::string describe(const struct stat& info) {
  return "(owner " + userName(info.st_uid) + ", mode " +
         modeText(info.st_mode) + ")";
}

base::Error untrusted(const std::string& path, const std::string& reason,
                      bool canRunAsOwner) {
  return base::plainError(path + ": directory " + reason +
                          (canRunAsOwner
                               ? "; run as that user or tighten its permissions"
                               : "; tighten its permissions"));
}

// One directory of the walk, opened.
struct Step {
  base::UniqueFd fd;
  std::string path;
  struct stat info;
  // Writable by others but sticky: the entry taken next must belong to root
  // or the effective user.
  bool isStickyOpen = false;
};

// The rule for a directory on the way to the file.
base::Status checkOnTheWay(Step& step) {
  const struct stat& info = step.info;
  if (!isTrustedOwner(info.st_uid)) {
    return untrusted(
        step.path,
        "is owned by user " + userName(info.st_uid) + " " + describe(info),
        true);
  }
  const std::string writers = otherWriters(info);
  if (writers.empty()) return std::nullopt;
  if (info.st_mode & S_ISVTX) {
    step.isStickyOpen = true;
    return std::nullopt;
  }
  return untrusted(step.path,
                   "is writable by " + writers + " " + describe(info),
                   writers != "every user");
}

// The stricter rule for the file's own directory, where the journal and the
// lock file are made.
base::Status checkOwnDirectory(const Step& step) {
  const struct stat& info = step.info;
  if (!isTrustedOwner(info.st_uid)) {
    return untrusted(
        step.path,
        "is owned by user " + userName(info.st_uid) + " " + describe(info),
        true);
  }
  const std::string writers = otherWriters(info);
  if (writers.empty()) return std::nullopt;
  return untrusted(step.path,
                   "is writable by " + writers + " " + describe(info),
                   writers != "every user");
}

// Under a sticky directory that others may write, only entries of root and
// the effective user are safe from being renamed or replaced.
base::Status checkEntry(const Step& parent, std::string_view name,
                        const struct stat& entry) {
  if (!parent.isStickyOpen || isTrustedOwner(entry.st_uid)) {
    return std::nullopt;
  }
  return untrusted(parent.path,
                   "is writable by " + otherWriters(parent.info) + " and " +
                       std::string(name) + " in it is owned by user " +
                       userName(entry.st_uid) + " " + describe(parent.info),
                   true);
}

void appendElements(std::string_view path, std::deque<std::string>& out,
                    bool atFront) {
  std::vector<std::string> elements;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    if (!element.empty() && element != ".") {
      elements.emplace_back(element);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (atFront) {
    out.insert(out.begin(), elements.begin(), elements.end());
  } else {
    out.insert(out.end(), elements.begin(), elements.end());
  }
}

base::Result<Step> openStep(int parent, const char* name,
                            const std::string& path) {
  Step step;
  step.path = path;
  step.fd.reset(
      ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!step.fd.valid()) return base::osError("open", path, errno);
  if (::fstat(step.fd.get(), &step.info) != 0) {
    return base::osError("stat", path, errno);
  }
  return step;
}

base::Result<std::string> readLink(int directory, const std::string& name,
                                   const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n =
        ::readlinkat(directory, name.c_str(), target.data(), target.size());
    if (n < 0) return base::osError("readlink", path, errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::string TrustedPath::path() const { return joinPath(directoryPath, name); }

base::Result<TrustedPath> resolveTrusted(const std::string& path) {
  std::deque<std::string> pending;
  if (!path.starts_with('/')) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return base::osError("getcwd", path, errno);
    appendElements(cwd, pending, false);
    std::free(cwd);
  }
  appendElements(path, pending, false);

  std::vector<Step> steps;
  auto root = openStep(AT_FDCWD, "/", "/");
  if (!root) return root.error();
  steps.push_back(std::move(*root));
  if (base::Status refused = checkOnTheWay(steps.back())) return *refused;

  int links = 0;
  std::string name;
  while (!pending.empty()) {
    const std::string element = std::move(pending.front());
    pending.pop_front();
    Step& top = steps.back();
    if (element == "..") {
      if (steps.size() > 1) steps.pop_back();
      continue;
    }
    const std::string elementPath = joinPath(top.path, element);
    struct stat entry;
    if (::fstatat(top.fd.get(), element.c_str(), &entry, AT_SYMLINK_NOFOLLOW) !=
        0) {
      // A missing file is for its open to report; a missing directory on
      // the way is not.
      if (errno == ENOENT && pending.empty()) {
        name = element;
        break;
      }
      return base::osError("open", elementPath, errno);
    }
    if (base::Status refused = checkEntry(top, element, entry)) {
      return *refused;
    }
    if (S_ISLNK(entry.st_mode)) {
      if (++links > maxSymbolicLinks) {
        return base::osError("open", path, ELOOP);
      }
      auto target = readLink(top.fd.get(), element, elementPath);
      if (!target) return target.error();
      if (target->starts_with('/')) steps.resize(1);
      appendElements(*target, pending, true);
      continue;
    }
    if (pending.empty()) {
      name = element;
      break;
    }
    if (!S_ISDIR(entry.st_mode)) {
      return base::osError("open", elementPath, ENOTDIR);
    }
    auto next = openStep(top.fd.get(), element.c_str(), elementPath);
    if (!next) return next.error();
    // Swapped since the look: the entry opened is the one that counts.
    if (base::Status refused = checkEntry(top, element, next->info)) {
      return *refused;
    }
    if (base::Status refused = checkOnTheWay(*next)) return *refused;
    steps.push_back(std::move(*next));
  }
  if (name.empty()) return base::osError("open", path, EISDIR);

  Step& own = steps.back();
  if (base::Status refused = checkOwnDirectory(own)) return *refused;
  TrustedPath trusted;
  // Read access lets the directory be flushed; a directory the user may
  // only search is still walked.
  const int readable =
      ::openat(own.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  trusted.directory =
      readable >= 0 ? base::UniqueFd(readable) : std::move(own.fd);
  trusted.directoryPath = own.path;
  trusted.name = name;
  return trusted;
}

}  // namespace livefile
