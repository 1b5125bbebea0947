#pragma once
// The chat fixture with what forgetting and saving reach: a real state.db for the
// local copy, a file cache folder, and the core's hold for background work.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <fstream>
#include <future>
#include <thread>

#include "chat/state/local_copy.h"
#include "chat_fixture.h"
#include "local_db/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace murmelo::core::test {

// Records what is logged under one target.
class TargetLog {
 public:
  explicit TargetLog(std::string target)
      : target_(std::move(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    logging::logger(target_)->sinks().push_back(sink_);
  }
  ~TargetLog() { logging::logger(target_)->sinks().pop_back(); }
  bool has(std::string_view text) {
    for (const auto& l : sink_->last_formatted())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class ViewFixture : public ChatFixture {
 protected:
  ViewFixture() {
    session.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    session.session.account = SessionAccount{ann_id, key.clone()};
  }
  // Background work (the change feed) stops before the folder and flags below go.
  ~ViewFixture() override { runtime.shutdown(); }

  ChatParts chat() {
    ChatParts p = parts();
    p.read_receipts = &read_receipts;
    p.files_dir = dir / "cache";
    p.owner = owner;
    return p;
  }
  template <class T>
  T run_on(Task<T> task) {
    return run(std::move(task));
  }
  std::optional<Snapshot> stored() {
    return load_snapshot(dir / "files", *session.local_store->store, ann_id.bytes(),
                         std::as_bytes(std::span(key.bytes())));
  }
  // A file in ann's folder of the file cache.
  std::filesystem::path cache_file(const std::string& name, std::optional<std::string> text = std::string()) {
    auto path = dir / "cache" / ann_id.to_string() / name;
    std::filesystem::create_directories(path.parent_path());
    if (text) std::ofstream(path, std::ios::binary) << *text;
    return path;
  }
  // Waits until `done` holds; the change feed runs in the background.
  template <class F>
  bool eventually(F done) {
    return vy::testing::wait_until(done);
  }
  std::vector<std::string> kinds() { return sink.kinds(); }
  Uuid chat_id(std::string kind = "group") { return *Uuid::parse(conversation(std::move(kind))); }

  vy::testing::TempDir dir;
  KeyBytes key{std::array<std::uint8_t, 32>{7, 7, 7}};
  std::atomic<bool> read_receipts{true};
  std::shared_ptr<int> owner = std::make_shared<int>(0);
};

}  // namespace murmelo::core::test
