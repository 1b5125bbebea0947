#pragma once
// Native dialogs: file choosers and message boxes. Main thread only; the answer comes
// to a callback on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vy::shell {

class Window;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png", "jpg"
};

struct OpenFileOptions {
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

struct SaveFileOptions {
  std::string title;
  std::string suggested_name;
  std::string folder;  // where the dialog starts; empty: the download folder (else home)
  std::vector<FileFilter> filters;
};

// Picked paths; empty when the user cancelled.
void pick_files(Window* parent, const OpenFileOptions& options,
                std::function<void(std::vector<std::string>)> done);
// The chosen path; nullopt when the user cancelled.
void pick_save_path(Window* parent, const SaveFileOptions& options,
                    std::function<void(std::optional<std::string>)> done);

enum class MessageKind { info, warning, error, question };
// `confirm` shows OK and Cancel; done(true) for OK.
void message_box(Window* parent, MessageKind kind, const std::string& title, const std::string& text,
                 bool confirm, std::function<void(bool)> done);

}  // namespace vy::shell
