// korv_bench_spawn: runs one program for korv_bench and prints its exit
// status, wall time and peak memory. Kept free of the harness's libraries so
// that it adds as little as possible to the peak memory it reports.
#include "process.h"

int main(int argc, char** argv) { return bench::spawnerMain(argc, argv); }
