#include "app/app.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  return quorvel::runProgram(quorvel::programArguments(argc, argv));
}
