#pragma once
// The program's voice capture belongs to the page, and the account, that started it:
// each window's page holds its capture, and a note held for staging again, in an
// object of its own, and what ends the page or the account drops that object.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vy::desktop::commands {

// Managed state: the voice capture of each window's page. The program has one
// microphone, so at most one page holds a capture or a note at a time.
struct VoiceCaptures {
  // The window's document went (a reload, a navigation) or the window closes.
  void end_page(std::string_view window_label);
  // The account signed out, or the program quits.
  void end_all();

  struct Page;  // one page's capture and note (voice_capture_commands.cpp)
  std::mutex mutex;
  // By window label: made by the page's first start, dropped with the page.
  std::map<std::string, std::shared_ptr<Page>, std::less<>> pages;  // under mutex
};

}  // namespace vy::desktop::commands
