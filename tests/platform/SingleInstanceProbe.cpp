// Takes the single-instance guard of the title given as its argument and
// says what happened: "first" (then it waits, saying "activated" each time
// a later start asks for it, until it is killed) or "second" (then it ends
// with status 0).

#include <QCoreApplication>
#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  TSingleInstance guard(argv[1]);
  if (!guard.Acquire()) {
    std::puts("second");
    return 0;
  }
  QObject::connect(&guard, &TSingleInstance::ActivationRequested, [] {
    std::puts("activated");
    std::fflush(stdout);
  });
  std::puts("first");
  std::fflush(stdout);
  return app.exec();
}
