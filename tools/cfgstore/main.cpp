/*
 * Passes the command line and standard streams straight to cfgstore_main.
 */
#include <iostream>

#include "cfgstore.h"

int main(int argc, char** argv) { return cfgstore_main(argc, argv, std::cout, std::cerr); }
