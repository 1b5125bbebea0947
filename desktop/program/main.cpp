// The process entry: names the main thread and hands it to the start-up.
#include <pthread.h>

#include "program/startup.h"

int main(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "main");
  return vy::desktop::run(argc, argv);
}
