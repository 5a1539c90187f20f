// Writes the dispatch benchmark's request texts, one a line, for bench/wasm_bench.mjs.
#include <iostream>

#include "bench/request_sequence.hpp"

int main() {
  for (const std::string& request : hdl_bench::request_sequence()) std::cout << request << '\n';
  return 0;
}
