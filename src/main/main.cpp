// Sorvani: one web application in a desktop window of its own.
// Start reading at run_app (src/main/run_app.cpp).

#include "main/run_app.h"

int main(int argc, char** argv) {
  sorvani::run_app(std::vector<std::string>(argv, argv + argc));
  return 0;
}
