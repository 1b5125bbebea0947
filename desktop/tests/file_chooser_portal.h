#pragma once
// A stand-in for the desktop portal's file chooser on a test's session bus: every
// OpenFile is answered, a moment later, with the files given. A program started with
// GTK_USE_PORTAL=1 on that bus asks it instead of showing its own dialog.

#include <memory>
#include <string>
#include <vector>

namespace vy::desktop::testing {

class FileChooserPortal {
 public:
  FileChooserPortal(const std::string& bus_address, std::vector<std::string> paths);
  ~FileChooserPortal();
  FileChooserPortal(const FileChooserPortal&) = delete;
  FileChooserPortal& operator=(const FileChooserPortal&) = delete;
  bool ready() const;
  int asked() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vy::desktop::testing
