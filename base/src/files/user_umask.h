#pragma once
// The program runs under umask 077, so that what it and its libraries write (the web
// view's processes, which inherit it, among them) is the user's alone; the programs it
// opens for the user, and a file saved where the user chose, get the umask the user
// started it with.
//
// Threading: enter_private_umask before any thread starts; the rest from any thread.

#include <sys/types.h>

namespace murmelo::files {

// Keeps the process's umask as the user's and sets 077. Only the first call counts.
void enter_private_umask();

// The umask the user started the program with; the process's own while
// enter_private_umask has not run.
mode_t user_umask();

// Gives the calling process the user's umask (nothing while enter_private_umask has not
// run). Safe in a child between fork and exec.
void restore_user_umask() noexcept;
// The same in the shape of a spawn's child set-up (GSpawnChildSetupFunc).
void restore_user_umask_in_child(void*) noexcept;

}  // namespace murmelo::files
