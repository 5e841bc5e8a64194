/*
 * Keeps one process-wide root prefix that DataPath prepends to absolute paths; an empty root
 * leaves paths unchanged.
 */
#include "platform/Paths.h"

namespace platform {
namespace {
namespace paths {
std::string& Root() {
  static std::string root;
  return root;
}
}  // namespace paths
}  // namespace

void SetDataRoot(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  paths::Root() = std::move(root);
}

const std::string& DataRoot() { return paths::Root(); }

// Plain concatenation, so the argument needs its leading slash.
std::string DataPath(const std::string& absolutePath) { return paths::Root() + absolutePath; }

}  // namespace platform
