/*
 * Passes the command line on unchanged; what run returns becomes the exit status.
 */
#include "run/run.h"

int main(int argc, char** argv) {
  return freshlist::run(argc, argv);
}
