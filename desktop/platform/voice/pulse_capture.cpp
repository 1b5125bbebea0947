#include "platform/voice/pulse_capture.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vy::desktop::platform {

std::string_view refusal_name(CaptureRefusal refusal) {
  switch (refusal) {
    case CaptureRefusal::denied: return "denied";
    case CaptureRefusal::missing: return "missing";
    case CaptureRefusal::failed: return "failed";
  }
  return "failed";
}

std::optional<std::string> source_for_label(const std::string& label) {
  if (label.empty()) return std::nullopt;
  struct Search {
    const std::string& label;
    std::optional<std::string> found;
    bool done = false;
  } search{label, std::nullopt, false};
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::nullopt;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vy");
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* listing = nullptr;
    // A server that stops answering ends the search rather than hanging the start.
    for (int turns = 0; turns < 50 && !search.done; ++turns) {
      if (pa_mainloop_prepare(loop, 100'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
      const auto state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !listing) {
        listing = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
              auto& s = *static_cast<Search*>(data);
              if (eol) {
                s.done = true;
                return;
              }
              if (s.found || !info) return;
              if ((info->description && s.label == info->description) || (info->name && s.label == info->name))
                s.found = info->name;
            },
            &search);
        if (!listing) break;
      }
    }
    if (listing) {
      pa_operation_cancel(listing);
      pa_operation_unref(listing);
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return search.found;
}

struct PulseCapture::Shared {
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<std::int16_t> samples;
  double level = 0;
  bool broken = false;
  bool ended = false;
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point started;
};

namespace {

// A capture nobody stops (its page went away) ends rather than grow past what a note
// can be: the staging takes 50 MiB at most.
constexpr std::size_t kMostSamples = 52428800 / sizeof(std::int16_t);

CaptureRefusal refusal_of(int error) {
  switch (error) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY: return CaptureRefusal::denied;
    case PA_ERR_NOENTITY:
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER: return CaptureRefusal::missing;
    default: return CaptureRefusal::failed;
  }
}

double level_of(const std::int16_t* samples, std::size_t n) {
  if (n == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = samples[i] / 32768.0;
    sum += v * v;
  }
  return std::min(1.0, 4 * std::sqrt(sum / static_cast<double>(n)));
}

}  // namespace

std::expected<std::unique_ptr<PulseCapture>, CaptureRefusal> PulseCapture::start(const std::optional<std::string>& source,
                                                                                  int rate) {
  if (rate <= 0) return std::unexpected(CaptureRefusal::failed);
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = 1;
  // Pieces of 20 ms from a source that can; a slower one hands over what it has.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(rate / 50 * 2);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Vy", PA_STREAM_RECORD, source ? source->c_str() : nullptr, "Voice note",
                                    &spec, nullptr, &attr, &error);
  if (!stream) return std::unexpected(refusal_of(error));
  auto shared = std::make_shared<Shared>();
  shared->started = std::chrono::steady_clock::now();
  const std::size_t piece = static_cast<std::size_t>(rate / 50);
  // The reader owns the stream: a read blocks until the source delivers, so a stop is
  // seen after the read in progress, without keeping the caller waiting.
  std::thread([shared, stream, piece] {
    std::vector<std::int16_t> buffer(piece);
    while (!shared->stop.load()) {
      int err = 0;
      if (pa_simple_read(stream, buffer.data(), buffer.size() * sizeof(std::int16_t), &err) < 0) {
        std::lock_guard lock(shared->mutex);
        shared->broken = true;
        break;
      }
      {
        std::lock_guard lock(shared->mutex);
        if (shared->samples.size() >= kMostSamples) break;
        shared->samples.insert(shared->samples.end(), buffer.begin(), buffer.end());
        const std::size_t tail = std::min<std::size_t>(512, buffer.size());
        shared->level = level_of(buffer.data() + buffer.size() - tail, tail);
      }
      shared->grown.notify_all();
    }
    pa_simple_free(stream);
    {
      std::lock_guard lock(shared->mutex);
      shared->ended = true;
    }
    shared->grown.notify_all();
  }).detach();
  return std::unique_ptr<PulseCapture>(new PulseCapture(std::move(shared), rate));
}

PulseCapture::PulseCapture(std::shared_ptr<Shared> shared, int rate) : shared_(std::move(shared)), rate_(rate) {}

PulseCapture::~PulseCapture() {
  shared_->stop.store(true);
}

std::chrono::milliseconds PulseCapture::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shared_->started);
}

double PulseCapture::level() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->level;
}

std::size_t PulseCapture::captured() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->samples.size();
}

bool PulseCapture::broken() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->broken;
}

std::vector<std::int16_t> PulseCapture::finish(std::size_t want, std::chrono::milliseconds patience) {
  std::unique_lock lock(shared_->mutex);
  shared_->grown.wait_for(lock, patience, [&] { return shared_->samples.size() >= want || shared_->ended || shared_->broken; });
  shared_->stop.store(true);
  auto out = std::move(shared_->samples);
  shared_->samples.clear();
  if (out.size() > want) out.resize(want);
  return out;
}

}  // namespace vy::desktop::platform
