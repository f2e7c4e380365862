#pragma once
// Word lists for the benchmarks, prepared by scripts/bench.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace wordtrie::bench {

inline std::string DataDir() {
    const char* dir = std::getenv("WORDTRIE_BENCH_DATA");
    return dir ? dir : "bench/data";
}

// The whole file, or exits with a hint when scripts/bench has not made it.
inline std::string ReadDataFile(const std::string& name) {
    const std::string path = DataDir() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing %s: run scripts/bench to prepare the word lists\n",
                     path.c_str());
        std::exit(2);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace wordtrie::bench
