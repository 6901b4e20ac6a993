// A tool of every build's tests (the lists against the model's, and the DOS
// tests'): the list that the plain model of the rules gives for a log file
// on a day.
//
//   freshlist_model_list LOG MM-DD-YYYY LIST
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "reference_model.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fputs("usage: freshlist_model_list LOG MM-DD-YYYY LIST\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string list = freshlist::testing::reference_list(log, argv[2]);
  std::ofstream out(argv[3], std::ios::binary);
  out << list;
  out.close();
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
