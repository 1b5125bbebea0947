/*
 * Turns 16-bit mono PCM into a complete Ogg Opus stream in memory. A content type first yields the
 * sample rate, a big-endian body yields native samples, and the encoder takes both. It writes two
 * header pages, then 20 ms packets gathered into pages, and stamps the last packet so that a
 * decoder trims the padding. Refused input and encoder failures come back as an empty optional or
 * an error text, never as a partial stream.
 */
#include "platform/voice/ogg_opus.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "text/ascii.h"

namespace vy::desktop::platform {

namespace {

constexpr int kFrameMs = 20;
// 50 packets of 20 ms make one second of sound per page.
constexpr int kPacketsPerPage = 50;

// The rates Opus takes as input. Each divides 48000 exactly, so the granule scale below is a whole
// number, and each is a multiple of 1000, so a frame is a whole number of samples.
bool opus_rate(int rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

void put_le16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put_le32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

struct EncoderFree {
  void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};

// Collects packets in a libogg stream and its finished pages in `out_`. A packet reaches `out_`
// only through flush(), so flush before take(). Not copyable: the stream owns C buffers that two
// destructors would both free.
class OggWriter {
 public:
  OggWriter() {
    std::random_device seed;
    ogg_stream_init(&stream_, static_cast<int>(seed()));
  }
  ~OggWriter() { ogg_stream_clear(&stream_); }
  OggWriter(const OggWriter&) = delete;
  OggWriter& operator=(const OggWriter&) = delete;

  // The first packet is marked as the stream's beginning by the running count. libogg copies the
  // bytes, so the caller may reuse its buffer at once; it only reads them, hence the const_cast.
  void packet(std::span<const unsigned char> data, ogg_int64_t granule, bool last) {
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(data.data());
    p.bytes = static_cast<long>(data.size());
    p.b_o_s = packets_ == 0;
    p.e_o_s = last;
    p.granulepos = granule;
    p.packetno = packets_++;
    ogg_stream_packetin(&stream_, &p);
  }
  // The headers stand on pages of their own; audio pages hold up to a second.
  void flush() {
    // One call yields at most one page, so the loop runs until nothing is pending.
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) append(page);
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  // The page points into the stream's own memory, which later libogg calls reuse, so its bytes are
  // copied now.
  void append(const ogg_page& page) {
    out_.insert(out_.end(), page.header, page.header + page.header_len);
    out_.insert(out_.end(), page.body, page.body + page.body_len);
  }
  ogg_stream_state stream_{};
  ogg_int64_t packets_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::optional<PcmFormat> pcm_format(std::string_view content_type) {
  auto lower = murmelo::text::ascii_lower(content_type);
  std::string_view rest = lower;
  // Cuts the next part off `rest` at a semicolon and trims its spaces. The views point into
  // `lower`, which must outlive them.
  auto next = [&rest]() {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return part;
  };
  if (next() != "audio/l16") return std::nullopt;
  std::optional<int> rate;
  int channels = 1;
  while (!rest.empty()) {
    auto param = next();
    if (param.starts_with("rate=")) {
      int r = 0;
      for (char c : param.substr(5)) {
        // Checking before the multiplication keeps `r` within an int: at most 1000000 goes in, so
        // at most 10000009 comes out.
        if (c < '0' || c > '9' || r > 1000000) return std::nullopt;
        r = r * 10 + (c - '0');
      }
      rate = r;
    } else if (param == "channels=1") {
      channels = 1;
    } else if (param.starts_with("channels=")) {
      // 0 marks any other channel count as refused below. Unknown parameters are ignored, and of
      // repeated ones the last counts.
      channels = 0;
    }
  }
  if (!rate || !opus_rate(*rate) || channels != 1) return std::nullopt;
  return PcmFormat{*rate};
}

std::optional<std::vector<std::int16_t>> l16_samples(std::span<const std::byte> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto hi = static_cast<std::uint16_t>(bytes[2 * i]);
    auto lo = static_cast<std::uint16_t>(bytes[2 * i + 1]);
    // The bytes are joined unsigned and only then read as signed, so the sign comes from the high
    // byte.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
  }
  return samples;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_ogg_opus(std::span<const std::int16_t> samples,
                                                                      PcmFormat format, VoiceEncoding settings) {
  if (!opus_rate(format.rate)) return std::unexpected("Opus takes no input at " + std::to_string(format.rate) + " Hz");
  int error = OPUS_OK;
  std::unique_ptr<OpusEncoder, EncoderFree> encoder(
      opus_encoder_create(format.rate, 1, OPUS_APPLICATION_VOIP, &error));
  if (error != OPUS_OK || !encoder) return std::unexpected(std::string("opus: ") + opus_strerror(error));
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(settings.bitrate));
  opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(settings.complexity));
  opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(1));
  opus_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
  // Granule positions count 48 kHz samples whatever the input rate.
  const std::int64_t scale = 48000 / format.rate;
  // The look-ahead is in input samples: 104 at 16 kHz becomes a pre-skip of 312, which the decoder
  // drops from the start.
  const std::int64_t pre_skip = lookahead * scale;

  OggWriter ogg;
  // The two ones are the header version and the channel count. The fields after them are
  // little-endian.
  std::vector<unsigned char> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
  put_le16(head, static_cast<std::uint16_t>(pre_skip));
  put_le32(head, static_cast<std::uint32_t>(format.rate));
  put_le16(head, 0);  // output gain
  head.push_back(0);  // mapping family: mono
  ogg.packet(head, 0, false);
  ogg.flush();

  const std::string_view vendor = opus_get_version_string();
  std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  put_le32(tags, static_cast<std::uint32_t>(vendor.size()));
  tags.insert(tags.end(), vendor.begin(), vendor.end());
  put_le32(tags, 0);  // no comments
  ogg.packet(tags, 0, false);
  ogg.flush();

  const std::size_t frame = static_cast<std::size_t>(format.rate / 1000 * kFrameMs);
  // The encoder's look-ahead is flushed with silence so the last words are not cut.
  const std::size_t total = samples.size() + static_cast<std::size_t>(lookahead);
  // Rounds up, with at least one packet to carry the end mark. At 16 kHz, 40000 samples and a
  // look-ahead of 104 need 126 frames of 320. The last granule is then 312 + 120000 = 120312,
  // short of the 120960 samples those frames hold, and the difference is trimmed.
  const std::size_t frames = std::max<std::size_t>(1, (total + frame - 1) / frame);
  std::vector<opus_int16> buffer(frame);
  std::vector<unsigned char> packet(4000);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t start = i * frame;
    // A frame may start past the recording, in the flushed look-ahead; the test keeps the unsigned
    // subtraction from wrapping.
    const std::size_t have = start < samples.size() ? std::min(frame, samples.size() - start) : 0;
    // Without the refill, a short last frame would end in samples of the frame before it.
    std::fill(buffer.begin(), buffer.end(), opus_int16{0});
    if (have) std::memcpy(buffer.data(), samples.data() + start, have * sizeof(opus_int16));
    const opus_int32 n = opus_encode(encoder.get(), buffer.data(), static_cast<int>(frame), packet.data(),
                                     static_cast<opus_int32>(packet.size()));
    if (n < 0) return std::unexpected(std::string("opus: ") + opus_strerror(n));
    const bool last = i + 1 == frames;
    // Granules count decoded samples, the pre-skip among them; the last one ends the
    // stream at the recording's own end.
    const std::int64_t end = last ? pre_skip + static_cast<std::int64_t>(samples.size()) * scale
                                  : static_cast<std::int64_t>((i + 1) * frame) * scale;
    ogg.packet(std::span<const unsigned char>(packet.data(), static_cast<std::size_t>(n)), end, last);
    if (last || (i + 1) % kPacketsPerPage == 0) ogg.flush();
  }
  return ogg.take();
}

}  // namespace vy::desktop::platform
