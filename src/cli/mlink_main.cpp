/*
 * Passes the arguments and standard streams to runMlink and exits with its status.
 */
#include <iostream>

#include "cli/mlink_app.h"

int main(int argc, char** argv) {
  return mlink::runMlink(argc, argv, std::cout, std::cerr);
}
