#pragma once
// The open dialog as a command body asks for it: shown on the main thread over the
// caller's window, its answer awaited on the body's own thread.

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "runtime/runtime.h"
#include "shell/dialogs.h"

namespace vy::desktop {

// The chosen paths that name local files (absolute ones), in the dialog's order; a
// path the dialog gave otherwise is no file of this computer's.
std::vector<std::filesystem::path> local_paths(std::vector<std::string> chosen);

// The local files the user chose with `options` (the body's own filters and single or
// multiple choice); none when the dialog was cancelled.
murmelo::core::Task<std::vector<std::filesystem::path>> pick_local_files(const CommandCall& call,
                                                                         shell::OpenFileOptions options);

}  // namespace vy::desktop
