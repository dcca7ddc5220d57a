// The panel's files, built into the program (serve/assets/; the build turns
// them into serve_assets.cpp): no file of the machine is served.
#pragma once

#include <cstddef>
#include <string>

namespace zqpctl::serve {

struct Asset {
  const char* name;  // "/index.html"
  const char* type;  // its Content-Type
  const unsigned char* data;
  std::size_t size;
};

// The asset of that name, or null.
const Asset* FindAsset(const std::string& name);

}  // namespace zqpctl::serve
