#ifndef OPTS_TESTS_SUPPORT_MEM_LIVE_FILES_H_
#define OPTS_TESTS_SUPPORT_MEM_LIVE_FILES_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "livefile/live_file.h"

namespace testsupport {

// Live files held in memory, for running both modes without a disk. Records
// each open and save in events, in order: "open update PATH", "open read
// PATH", "save PATH" (a save that wrote) and "unchanged PATH". A path
// without bytes fails to open with "open PATH: No such file or directory",
// or with the error failOpen gave it; failSave makes its saves fail.
// beforeSave runs at the start of every save, so that a test can play
// another writer: a save that finds other bytes than were read gives
// Changed and writes nothing.
class MemLiveFiles : public livefile::LiveFiles {
 public:
  void add(const std::string& path, std::string text) {
    files[path] = std::move(text);
  }
  void remove(const std::string& path) { files.erase(path); }
  // The bytes held, or nothing for a path without any.
  std::optional<std::string> text(const std::string& path) const {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  void failOpen(const std::string& path, base::Error error) {
    openErrors[path] = std::move(error);
  }
  void failSave(const std::string& path, base::Error error) {
    saveErrors[path] = std::move(error);
  }

  std::function<void(MemLiveFiles& files, const std::string& path)> beforeSave;
  std::vector<std::string> events;

  base::Result<std::unique_ptr<livefile::LiveFile>> Open(
      const std::string& path, livefile::Purpose purpose,
      base::Diagnostics&) override {
    const bool isUpdate = purpose == livefile::Purpose::Update;
    events.push_back(std::string("open ") + (isUpdate ? "update " : "read ") +
                     path);
    if (auto it = openErrors.find(path); it != openErrors.end()) {
      return it->second;
    }
    if (files.find(path) == files.end()) {
      return base::osError("open", path, ENOENT);
    }
    return std::unique_ptr<livefile::LiveFile>(
        new MemLiveFile(*this, path, isUpdate));
  }

 private:
  class MemLiveFile : public livefile::LiveFile {
   public:
    MemLiveFile(MemLiveFiles& owner, std::string name, bool updating)
        : files(owner), path(std::move(name)), isUpdate(updating) {}

    base::Result<livefile::Content> Read() override {
      auto text = files.text(path);
      if (!text) return base::osError("read", path, ENOENT);
      return livefile::Content{base::Bytes(*text), std::nullopt};
    }

    base::Result<livefile::SaveOutcome> Save(
        std::string_view text, std::string_view expected) override {
      if (!isUpdate) return base::plainError("save of a file opened to read");
      if (files.beforeSave) files.beforeSave(files, path);
      if (auto it = files.saveErrors.find(path); it != files.saveErrors.end()) {
        return it->second;
      }
      const std::optional<std::string> now = files.text(path);
      if (!now || *now != expected) return livefile::SaveOutcome::Changed;
      if (*now == text) {
        files.events.push_back("unchanged " + path);
        return livefile::SaveOutcome::Unchanged;
      }
      files.add(path, std::string(text));
      files.events.push_back("save " + path);
      return livefile::SaveOutcome::Written;
    }

   private:
    MemLiveFiles& files;
    const std::string path;
    const bool isUpdate;
  };

  std::map<std::string, std::string> files;
  std::map<std::string, base::Error> openErrors, saveErrors;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_MEM_LIVE_FILES_H_
