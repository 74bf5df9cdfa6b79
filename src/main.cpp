/*
 * Entry point: all work happens in dovrel::run, which never returns.
 */
#include "lib/run.hpp"

int main() {
    dovrel::run();
}
