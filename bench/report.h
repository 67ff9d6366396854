#ifndef OPTS_BENCH_REPORT_H_
#define OPTS_BENCH_REPORT_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The benchmark's verdicts and errors, printed together at the end, and the
// formatting its tables share.
namespace bench {

enum class Verdict {
  Pass,
  Miss,
  Skip,
  Figure,  // a measured cost printed without a target
};

struct Target {
  std::string what;
  std::string figure;
  Verdict verdict;
};

class Report {
 public:
  void judge(std::string what, bool pass, std::string figure);
  void skip(std::string what, std::string why);
  void figure(std::string what, std::string value);
  // Printed at once and again at the end; any error makes the run fail.
  void error(std::string text);

  // The list of targets with PASS, MISS, SKIP or INFO, the counts and the
  // errors. Gives whether there were no errors.
  bool print() const;

 private:
  std::vector<Target> targets;
  std::vector<std::string> errors;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void printHeading(const char* title);

inline double ms(std::chrono::nanoseconds d) { return d.count() / 1e6; }
inline double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// 20 gives "20", 100000 "100k", 1000000 "1M".
std::string keysLabel(std::size_t keys);

}  // namespace bench

#endif  // OPTS_BENCH_REPORT_H_
