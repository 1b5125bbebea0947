/*
 * Records one microphone through PulseAudio on a detached thread and hands the samples over on
 * request. PulseCapture::start runs the loop on the calling thread until the record stream is
 * ready, then installs the callbacks and gives the Stream to the reader thread. From then on the
 * two sides meet only in Shared: the callbacks append samples and set flags under its mutex, and
 * the PulseCapture methods read them there. finish or the destructor raises `stop` and wakes the
 * loop, after which the reader frees the connection itself. source_for_label is separate and uses
 * a short-lived connection of its own.
 */
#include "platform/voice/pulse_capture.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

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
  // Reached only by a value outside the enumerators, which counts as a plain failure.
  return "failed";
}

// Lists the sources over a temporary connection and returns the name of the first match. `search`
// lives on this stack frame, so the listing must be finished or cancelled before the function
// returns.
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
  // NOAUTOSPAWN keeps a lookup from launching a sound server where none runs.
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* listing = nullptr;
    // A server that stops answering ends the search rather than hanging the start.
    for (int turns = 0; turns < 50 && !search.done; ++turns) {
      // The timeout is in microseconds, so 50 turns of at most 100 ms wait about 5 s in total. A
      // turn ends early when an event arrives.
      if (pa_mainloop_prepare(loop, 100'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
      const auto state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // The listing can be requested only once the context is ready, and `!listing` keeps later
      // turns from asking again.
      if (state == PA_CONTEXT_READY && !listing) {
        listing = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
              auto& s = *static_cast<Search*>(data);
              // The callback runs once per source and then once more with `eol` non-zero, for the
              // end of the list or for an error; either one ends the search.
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
      // Cancelled first, so that an unfinished listing cannot call back with a pointer to
      // `search`.
      pa_operation_cancel(listing);
      pa_operation_unref(listing);
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return search.found;
}

// What the reader thread and the PulseCapture share; each holds a reference, so either may go
// first. `mutex` guards `samples`, `level`, `lost`, `ended` and, once the reader runs, `loop`.
// `stop` is atomic because the reader tests it without the lock, and `started` is written before
// the thread exists and not changed afterwards. `ended` means that no more samples will be kept,
// while `lost` means that the source or the connection failed.
struct PulseCapture::Shared {
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<std::int16_t> samples;
  double level = 0;
  bool lost = false;
  bool ended = false;
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point started;
  // The reader's loop, for a stop to wake it; cleared (under `mutex`) once freed.
  pa_mainloop* loop = nullptr;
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

// Four times the RMS of the samples scaled to -1..1, capped at 1. A steady 4096 is 0.125 of full
// scale and gives 0.5; from 8192 upwards the result is 1.
double level_of(const std::int16_t* samples, std::size_t n) {
  if (n == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = samples[i] / 32768.0;
    sum += v * v;
  }
  return std::min(1.0, 4 * std::sqrt(sum / static_cast<double>(n)));
}

// The loop, the connection and the record stream of one capture, owned by whichever
// thread runs the loop: the starting one until the stream is ready, then the reader.
struct Stream {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::shared_ptr<PulseCapture::Shared> shared;

  // The callbacks are removed before disconnecting, so an ordinary teardown is not reported as a
  // lost source. The loop goes last because the context and the stream run on it.
  ~Stream() {
    if (stream) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_moved_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) {
      if (shared) {
        // Cleared under the lock before the loop is freed, so stop_reader finds either a live loop
        // or null. The caller must not hold `mutex` here, as it is not recursive.
        std::lock_guard lock(shared->mutex);
        shared->loop = nullptr;
      }
      pa_mainloop_free(loop);
    }
  }

  // Takes `mutex` itself, so it must be called without it. The notification lets a waiting finish
  // return at once with what there is.
  void mark_lost() {
    {
      std::lock_guard lock(shared->mutex);
      shared->lost = true;
    }
    shared->grown.notify_all();
  }

  // Drains all that is readable in one call, as a slow source may deliver several pieces together.
  // It runs inside the loop's dispatch, on the reader thread.
  static void on_read(pa_stream* s, std::size_t, void* data) {
    auto& self = *static_cast<Stream*>(data);
    const void* bytes = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
      // A length of 0 means an empty buffer with nothing to drop. A hole has null `bytes` but a
      // length above 0, and goes on to be kept and dropped below.
      if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0) return;
      const std::size_t count = n / sizeof(std::int16_t);
      {
        std::lock_guard lock(self.shared->mutex);
        auto& kept = self.shared->samples;
        if (kept.size() < kMostSamples && !self.shared->lost && !self.shared->ended) {
          // Shortens the last piece so that the total lands exactly on the limit.
          const std::size_t take = std::min(count, kMostSamples - kept.size());
          const auto from = kept.size();
          // A hole (data the server lost) is kept as silence: the note keeps its length.
          if (bytes) {
            const auto* in = static_cast<const std::int16_t*>(bytes);
            kept.insert(kept.end(), in, in + take);
          } else {
            kept.resize(kept.size() + take, 0);
          }
          // The meter looks at no more than the last 512 samples of this piece. With 1000 samples
          // kept before and 960 added, it reads from 1448 to 1959.
          const std::size_t tail = std::min<std::size_t>(512, take);
          self.shared->level = level_of(kept.data() + from + take - tail, tail);
          // The limit is 26214400 samples, about 546 s at 48000 Hz.
          if (kept.size() >= kMostSamples) self.shared->ended = true;
        }
      }
      // Dropped even when nothing was kept; otherwise peek would return the same piece again and
      // the loop would not end.
      pa_stream_drop(s);
      self.shared->grown.notify_all();
    }
  }
  // The note is from one microphone: a stream the server moves elsewhere (its source
  // went, and the server fell back on another) is a lost source, as a killed one is.
  static void on_moved(pa_stream*, void* data) { static_cast<Stream*>(data)->mark_lost(); }
  static void on_stream_state(pa_stream* s, void* data) {
    const auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) static_cast<Stream*>(data)->mark_lost();
  }
  static void on_context_state(pa_context* c, void* data) {
    const auto state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) static_cast<Stream*>(data)->mark_lost();
  }
};

}  // namespace

// Each early return destroys `owned`, which releases whatever had been created by then.
std::expected<std::unique_ptr<PulseCapture>, CaptureRefusal> PulseCapture::start(const std::optional<std::string>& source,
                                                                                  int rate,
                                                                                  std::chrono::milliseconds patience) {
  if (rate <= 0) return std::unexpected(CaptureRefusal::failed);
  auto shared = std::make_shared<Shared>();
  auto owned = std::make_unique<Stream>();
  Stream& st = *owned;
  st.shared = shared;
  st.loop = pa_mainloop_new();
  if (!st.loop) return std::unexpected(CaptureRefusal::failed);
  // No lock is needed yet, as the reader thread does not exist.
  shared->loop = st.loop;
  st.context = pa_context_new(pa_mainloop_get_api(st.loop), "Vy");
  if (!st.context) return std::unexpected(CaptureRefusal::failed);
  if (pa_context_connect(st.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(refusal_of(pa_context_errno(st.context)));

  // Turns of the loop until `ready` says so, the connection fails, or the time is up:
  // a server that stops answering does not hold the start.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Both waits below share the one deadline, so `patience` bounds them together. It also returns
  // on a timeout or a loop error, which is why the callers look at the state again afterwards.
  auto turn_until = [&](auto settled) {
    while (!settled()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      if (pa_mainloop_prepare(st.loop, static_cast<int>(std::min<std::int64_t>(left.count(), 100'000))) < 0 ||
          pa_mainloop_poll(st.loop) < 0 || pa_mainloop_dispatch(st.loop) < 0)
        return;
    }
  };
  turn_until([&] { return pa_context_get_state(st.context) == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(pa_context_get_state(st.context)); });
  // A state that is still good but not ready means that the wait ran out or the loop failed, and
  // the context has no error to translate.
  if (const auto state = pa_context_get_state(st.context); state != PA_CONTEXT_READY)
    return std::unexpected(PA_CONTEXT_IS_GOOD(state) ? CaptureRefusal::failed : refusal_of(pa_context_errno(st.context)));

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = 1;
  st.stream = pa_stream_new(st.context, "Voice note", &spec, nullptr);
  if (!st.stream) return std::unexpected(CaptureRefusal::failed);
  // Pieces of 20 ms from a source that can; a slower one hands over what it has.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // In bytes: at 48000 Hz, 960 samples of two bytes make 1920.
  attr.fragsize = static_cast<std::uint32_t>(rate / 50 * 2);
  // Kept on its source: one that goes ends the note instead of another microphone
  // going on with it.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(st.stream, source ? source->c_str() : nullptr, &attr, flags) < 0)
    return std::unexpected(refusal_of(pa_context_errno(st.context)));
  turn_until([&] { return pa_stream_get_state(st.stream) == PA_STREAM_READY || !PA_STREAM_IS_GOOD(pa_stream_get_state(st.stream)); });
  if (const auto state = pa_stream_get_state(st.stream); state != PA_STREAM_READY)
    return std::unexpected(PA_STREAM_IS_GOOD(state) ? CaptureRefusal::failed : refusal_of(pa_context_errno(st.context)));

  // Installed only now, because failures up to this point are returned to the caller instead of
  // marked as lost. `st` stays valid after the move below, since only the pointer changes hands
  // and the Stream keeps its address.
  pa_context_set_state_callback(st.context, &Stream::on_context_state, &st);
  pa_stream_set_state_callback(st.stream, &Stream::on_stream_state, &st);
  pa_stream_set_moved_callback(st.stream, &Stream::on_moved, &st);
  pa_stream_set_read_callback(st.stream, &Stream::on_read, &st);
  shared->started = std::chrono::steady_clock::now();
  // The reader owns the stream from here; a stop wakes its loop.
  std::thread([owned = std::move(owned)]() mutable {
    // A reference of its own, as resetting `owned` drops the Stream's and the PulseCapture may
    // already be gone.
    auto own = owned->shared;
    while (!own->stop.load()) {
      {
        std::lock_guard lock(own->mutex);
        if (own->lost || own->ended) break;
      }
      // Blocks until there is an event or a wake-up; the callbacks run inside this call, so
      // `mutex` must not be held around it.
      if (pa_mainloop_iterate(owned->loop, 1, nullptr) < 0) {
        owned->mark_lost();
        break;
      }
    }
    // Done outside the lock, because the Stream's destructor takes it.
    owned.reset();
    {
      std::lock_guard lock(own->mutex);
      own->ended = true;
    }
    own->grown.notify_all();
  }).detach();
  return std::unique_ptr<PulseCapture>(new PulseCapture(std::move(shared), rate));
}

PulseCapture::PulseCapture(std::shared_ptr<Shared> shared, int rate) : shared_(std::move(shared)), rate_(rate) {}

namespace {
// `stop` is set before the wake-up, so the reader sees it when its blocked call returns. Holding
// the lock keeps the loop from being freed during the wake-up.
void stop_reader(PulseCapture::Shared& shared) {
  shared.stop.store(true);
  std::lock_guard lock(shared.mutex);
  if (shared.loop) pa_mainloop_wakeup(shared.loop);
}
}  // namespace

// Only signals the reader and does not wait for it; the thread cleans up by itself.
PulseCapture::~PulseCapture() { stop_reader(*shared_); }

// Measured by the clock and not by the samples, so it runs on after the source is lost.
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

bool PulseCapture::lost() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lost;
}

// Can be used once, as the samples are moved out and `ended` stops more from being added. With
// `want` 48000 and 47040 captured, it waits for 960 more; with 49000 captured, it returns at once
// and cuts the surplus. A lost or ended capture does not wait either.
std::vector<std::int16_t> PulseCapture::finish(std::size_t want, std::chrono::milliseconds patience) {
  std::vector<std::int16_t> out;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->grown.wait_for(lock, patience,
                            [&] { return shared_->samples.size() >= want || shared_->ended || shared_->lost; });
    out = std::move(shared_->samples);
    shared_->samples.clear();
    // Nothing more is kept: the reader may still be handing over a piece.
    shared_->ended = true;
  }
  stop_reader(*shared_);
  if (out.size() > want) out.resize(want);
  return out;
}

}  // namespace vy::desktop::platform
