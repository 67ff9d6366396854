/*
 * Builds real directory trees with chosen modes, owners and symbolic links, and checks which of
 * them resolveTrusted accepts and how it words a refusal. The dir helper makes each directory and
 * resolve turns the outcome into one string, so accepted and refused paths are compared the same
 * way. Accepted paths give the directory and file name left after links and dots are followed. The
 * refusal cases need root, because they hand directories and links to another user.
 */
#include "livefile/trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace livefile {
namespace {

namespace fs = std::filesystem;

// The expected messages spell these two ids as the names nobody and nogroup, so the host has to
// map them that way for the refusal cases.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

class TrustedPathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(top.empty()); }
  // A directory under the scratch directory, with mode and owner.
  std::string dir(const std::string& name, mode_t mode, uid_t uid = 0,
                  gid_t gid = 0) {
    // The mode is set by chmod after creation because the umask would trim it at creation, turning
    // 0777 into 0755 under a umask of 022. Ownership changes only when running as root; otherwise
    // the directory stays with the current user. The path is returned so that callers can append a
    // file name.
    const std::string path = top + "/" + name;
    fs::create_directories(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
    }
    return path;
  }
  // What resolving path gives: "ok DIRECTORY NAME" or the error's text.
  std::string resolve(const std::string& path) {
    auto trusted = resolveTrusted(path);
    if (!trusted) return trusted.error().message;
    return "ok " + trusted->directoryPath + " " + trusted->name;
  }

  testsupport::ScratchDir scratch{"korv-trust"};
  // Initialised from scratch, so it has to be declared after it.
  const std::string top = scratch.path().string();
};

TEST_F(TrustedPathTest, TakesDirectoriesOnlyRootAndTheUserCanChange) {
  const std::string conf = dir("conf", 0755);
  EXPECT_EQ(resolve(conf + "/module.ini"), "ok " + conf + " module.ini");
  // A missing file is for the open to report.
  EXPECT_EQ(resolve(conf + "/absent.ini"), "ok " + conf + " absent.ini");
  // Dot and dot-dot steps are gone from the result: conf/../conf/./module.ini comes back as conf
  // and module.ini.
  EXPECT_EQ(resolve(conf + "/../conf/./module.ini"),
            "ok " + conf + " module.ini");
  // Root's group may write.
  EXPECT_EQ(resolve(dir("rootgroup", 0775) + "/m.ini"),
            "ok " + top + "/rootgroup m.ini");
  EXPECT_EQ(resolve(top + "/missing/m.ini"),
            "open " + top + "/missing: No such file or directory");
}

TEST_F(TrustedPathTest, RefusesDirectoriesOthersCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody";
  const std::string way = "; run as that user or tighten its permissions";
  struct Case {
    const char* name;
    std::function<std::string()> path;  // sets up and gives the path
    std::function<std::string()> refusal;
  };
  // Both members are functions so that nothing is created while the table is built. A case's
  // directories appear only when the loop reaches it, and each case uses its own names under top,
  // so no mode or owner carries over to another.
  const Case cases[] = {
      {"own directory writable by a group",
       [&] { return dir("g", 0775, 0, nogroup) + "/m.ini"; },
       [&] {
         return top +
                "/g: directory is writable by group nogroup (owner root, "
                "mode 0775)" +
                way;
       }},
      {"own directory writable by all",
       [&] { return dir("w", 0777) + "/m.ini"; },
       [&] {
         return top +
                "/w: directory is writable by every user (owner root, mode "
                "0777); tighten its permissions";
       }},
      {"own directory sticky and writable by all",
       [&] { return dir("t", 01777) + "/m.ini"; },
       [&] {
         return top +
                "/t: directory is writable by every user (owner root, mode "
                "1777); tighten its permissions";
       }},
      {"own directory of another user",
       [&] { return dir("n", 0755, nobody, nogroup) + "/m.ini"; },
       [&] {
         return top + "/n: directory is owned by user nobody (owner nobody, " +
                "mode 0755)" + way;
       }},
      {"writable directory on the way",
       [&] {
         // The outer directory comes first, with its own mode. Creating open/conf afterwards
         // leaves an existing parent as it is, so open stays 0777 while conf is 0755, and the
         // refusal has to name the parent.
         dir("open", 0777);
         return dir("open/conf", 0755) + "/m.ini";
       },
       [&] {
         return top +
                "/open: directory is writable by every user (owner root, "
                "mode 0777); tighten its permissions";
       }},
      {"sticky directory on the way, entry of another user",
       [&] {
         // The sticky bit stops other users from renaming or removing entries they do not own, so
         // here the owner of conf decides: it belongs to nobody, and the message names both the
         // directory and the entry.
         dir("tmp", 01777);
         return dir("tmp/conf", 0755, nobody, nogroup) + "/m.ini";
       },
       [&] {
         return top +
                "/tmp: directory is writable by every user and conf in it is "
                "owned by user nobody (owner root, mode 1777)" +
                way;
       }},
      {"link into a writable directory",
       [&] {
         // The link's own directory is 0755 and would pass. The relative target leads from links
         // to top/target, which is 0777, so the refusal shows that the directory behind the link
         // is checked too.
         const std::string target = dir("target", 0777);
         testsupport::writeFile(target + "/m.ini", "a = 1\n");
         const std::string links = dir("links", 0755);
         fs::create_symlink("../target/m.ini", links + "/m.ini");
         return links + "/m.ini";
       },
       [&] {
         return top +
                "/target: directory is writable by every user (owner root, "
                "mode 0777); tighten its permissions";
       }},
      {"another user's link in a sticky directory",
       [&] {
         const std::string target = dir("safe", 0755);
         const std::string sticky = dir("shared", 01777);
         fs::create_symlink(target + "/m.ini", sticky + "/m.ini");
         // lchown changes the link itself, where chown would follow it to a target that was never
         // created. The target's directory is root's and 0755, so only the link's owner in the
         // sticky directory can cause the refusal.
         EXPECT_EQ(::lchown((sticky + "/m.ini").c_str(), nobody, nogroup), 0);
         return sticky + "/m.ini";
       },
       [&] {
         return top +
                "/shared: directory is writable by every user and m.ini in it "
                "is owned by user nobody (owner root, mode 1777)" +
                way;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the set-up, so it has to come before resolve.
    const std::string path = c.path();
    EXPECT_EQ(resolve(path), c.refusal());
  }

  // A sticky directory on the way is fine when the entry is root's.
  dir("tmp2", 01777);
  // The same layout as the refused tmp/conf case, except that the entry keeps the default owner,
  // root.
  const std::string conf = dir("tmp2/conf", 0755);
  EXPECT_EQ(resolve(conf + "/m.ini"), "ok " + conf + " m.ini");
}

TEST_F(TrustedPathTest, FollowsLinksToWhereTheyLead) {
  const std::string real = dir("real", 0755);
  const std::string links = dir("links", 0755);
  fs::create_symlink(real + "/module.ini", links + "/absolute.ini");
  fs::create_symlink("../real/module.ini", links + "/relative.ini");
  fs::create_symlink("../real", links + "/dir");
  // The target sits in the same directory as the link and is never created, so the result is links
  // with the name dangling-target.
  fs::create_symlink(links + "/dangling-target", links + "/dangling.ini");
  EXPECT_EQ(resolve(links + "/absolute.ini"), "ok " + real + " module.ini");
  EXPECT_EQ(resolve(links + "/relative.ini"), "ok " + real + " module.ini");
  EXPECT_EQ(resolve(links + "/dir/module.ini"), "ok " + real + " module.ini");
  // A dangling link names the file its target would be.
  EXPECT_EQ(resolve(links + "/dangling.ini"),
            "ok " + links + " dangling-target");

  // Two links that point at each other never reach a file; the error names the path first asked
  // for, loop-a, and not the link where following stopped.
  fs::create_symlink("loop-b", links + "/loop-a");
  fs::create_symlink("loop-a", links + "/loop-b");
  EXPECT_EQ(resolve(links + "/loop-a"),
            "open " + links + "/loop-a: Too many levels of symbolic links");
}

}  // namespace
}  // namespace livefile
