#ifndef OPTS_BENCH_GROUPS_H_
#define OPTS_BENCH_GROUPS_H_

#include <string>
#include <vector>

#include "runner.h"
#include "trios.h"

// The benchmark groups. Each prints its table and judges its targets into
// runner.report; quick takes fewer runs.
namespace bench {

// Whole korv_bench_doc processes (docChild) loading and saving the live
// file of the 50-key and larger trios, through the live-file seam and
// plainly, next to cat of the file.
void documentBench(Runner& runner, const std::string& docChild,
                   const std::vector<Trio>& trios, bool quick);

// Whole update runs of the trios of 10k keys and more, regenerating and,
// from 100k keys, keeping the layout, next to cat of the three files.
void updateBench(Runner& runner, const std::string& tool,
                 const std::vector<Trio>& trios, bool quick);

// A whole update of a small trio, where start-up is most of the work.
void smallUpdateBench(Runner& runner, const std::string& tool, const Trio& trio,
                      bool quick);

// Start-up on a small trio next to /bin/true, and report mode against a
// loopback receiver.
void startupBench(Runner& runner, const std::string& tool, const Trio& trio,
                  bool quick);

// "-update -remove-keys" of trio's files with the live file at work, its
// standard error to err.
testkit::Launch removingUpdate(const std::string& tool, const Trio& trio,
                               const std::string& work, const std::string& err);

}  // namespace bench

#endif  // OPTS_BENCH_GROUPS_H_
