#include "lib/run.hpp"
namespace dovrel { void run() { __builtin_trap(); } }
