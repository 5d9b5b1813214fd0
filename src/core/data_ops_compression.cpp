// DataOps' compression: zstd frames made and decoded whole (Compress, Decompress,
// DecompressReused, Compressor), made in pieces (CompressStream) and decoded in pieces
// (DecompressStream).
#include "core/data_ops.h"

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "core/little_endian.h"

namespace tovask {

namespace {

// Window limits of the decoder. A window larger than the output bound is never needed, so the
// limit follows the bound, but not below what ordinary (non-"ultra") levels use for streams of
// unknown size, and not above zstd's own default limit.
constexpr int kMinWindowLogLimit = 23;
constexpr int kMaxWindowLogLimit = 27;

struct ZstdCCtxDeleter {
  void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};
struct ZstdDCtxDeleter {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

int WindowLogLimitFor(std::size_t maxOutput) {
  int log = kMinWindowLogLimit;
  while (log < kMaxWindowLogLimit && (std::uint64_t{1} << log) < maxOutput) ++log;
  return log;
}

// The refusals made before a frame is decoded: no data frame (a skippable frame, no frame at
// all), an unreadable header, or a declared size above the bound. The header only refuses
// early; the declared size never sizes a buffer.
bool FrameHeaderAcceptable(ByteView frame, std::size_t maxOutput) {
  if (frame.size() < 4 || little_endian::Read<std::uint32_t>(frame) != ZSTD_MAGICNUMBER) {
    return false;
  }
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return false;
  return declared == ZSTD_CONTENTSIZE_UNKNOWN || declared <= maxOutput;
}

// For a frame that decoded whole to produced bytes: false when its header declared another
// size. zstd checks the declared size only when it decodes a frame in one call, which depends
// on the room given; a damaged frame must be refused however it is decoded.
bool DeclaredSizeMatches(ByteView frameStart, std::size_t produced) {
  const unsigned long long declared =
      ZSTD_getFrameContentSize(frameStart.data(), frameStart.size());
  return declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == produced;
}

// Decodes the one frame that frame must hold with ctx (a frame it left half-decoded is
// dropped first) into out, and returns the decoded size. The room used grows from a guess made
// from the bytes present (never from the header), doubling, up to maxOutput + 1: one byte past
// the bound tells "exactly the bound" from "more". out itself grows only when the room passes
// its size, so a reused buffer is not shrunk or refilled. nullopt for anything but one whole
// frame of at most maxOutput bytes.
std::optional<std::size_t> DecodeFrame(ZSTD_DCtx* ctx, ByteView frame, std::size_t maxOutput,
                                       Bytes& out) {
  if (ZSTD_isError(ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only)) ||
      ZSTD_isError(
          ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, WindowLogLimitFor(maxOutput)))) {
    return std::nullopt;
  }
  const std::size_t capacity = maxOutput == SIZE_MAX ? SIZE_MAX : maxOutput + 1;
  const std::size_t firstSize =
      std::min(capacity, std::clamp<std::size_t>(frame.size() * 4, 4096, 1 << 20));
  std::size_t room = std::min(out.size(), capacity);
  std::size_t produced = 0;
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  for (;;) {
    if (produced == room) {
      if (room >= capacity) return std::nullopt;
      room = room == 0 ? firstSize : room > capacity / 2 ? capacity : room * 2;
      if (out.size() < room) out.resize(room);
    }
    ZSTD_outBuffer sink{out.data(), room, produced};
    const std::size_t before = in.pos;
    const std::size_t result = ZSTD_decompressStream(ctx, &sink, &in);
    if (ZSTD_isError(result)) return std::nullopt;
    const bool progressed = in.pos != before || sink.pos != produced;
    produced = sink.pos;
    if (produced > maxOutput) return std::nullopt;
    if (result == 0) {
      // The frame is complete and flushed: anything after it is not ours to ignore.
      if (in.pos != in.size || !DeclaredSizeMatches(frame, produced)) return std::nullopt;
      return produced;
    }
    // Output room left over means the decoder has flushed all it could: with all input
    // consumed, the frame is cut short. No progress at all would otherwise loop forever.
    if (sink.pos < sink.size && (in.pos == in.size || !progressed)) return std::nullopt;
  }
}

// The longest frame header zstd writes (its ZSTD_FRAMEHEADERSIZE_MAX, which the library
// exposes only to static linking).
constexpr std::size_t kFrameHeaderMax = 18;

}  // namespace

// The context and output buffer of DecompressReused.
struct DataOps::ReusedDecoder {
  std::unique_ptr<ZSTD_DCtx, ZstdDCtxDeleter> ctx{ZSTD_createDCtx()};
  // Its length is the room already made; only the front part holds the last output.
  Bytes buffer;
};

void DataOps::ReusedDecoderDeleter::operator()(ReusedDecoder* decoder) const { delete decoder; }

Bytes DataOps::Compress(ByteView input, int level) const {
  try {
    std::unique_ptr<ZSTD_CCtx, ZstdCCtxDeleter> ctx(ZSTD_createCCtx());
    if (!ctx) return {};
    if (ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_contentSizeFlag, 1))) {
      return {};
    }
    Bytes out(ZSTD_compressBound(input.size()));
    const std::size_t written =
        ZSTD_compress2(ctx.get(), out.data(), out.size(), input.data(), input.size());
    if (ZSTD_isError(written)) return {};
    out.resize(written);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

Bytes DataOps::Decompress(ByteView frame, std::size_t maxOutput) const {
  if (!FrameHeaderAcceptable(frame, maxOutput)) return {};
  try {
    std::unique_ptr<ZSTD_DCtx, ZstdDCtxDeleter> ctx(ZSTD_createDCtx());
    if (!ctx) return {};
    Bytes out;
    const std::optional<std::size_t> produced = DecodeFrame(ctx.get(), frame, maxOutput, out);
    if (!produced) return {};
    out.resize(*produced);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

struct Compressor::State {
  std::unique_ptr<ZSTD_CCtx, ZstdCCtxDeleter> ctx;
  int level = 0;
  // Grown to the bound of the largest input so far and reused; its bytes are written by zstd
  // only, so growing it with a default-initialising resize is never needed.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
};

Compressor::Compressor() : state_(std::make_unique<State>()) {}

Compressor::~Compressor() = default;

ByteView Compressor::CompressInPlace(ByteView input, int level) {
  try {
    State& state = *state_;
    if (!state.ctx) {
      state.ctx.reset(ZSTD_createCCtx());
      if (!state.ctx) return {};
      if (ZSTD_isError(ZSTD_CCtx_setParameter(state.ctx.get(), ZSTD_c_contentSizeFlag, 1))) {
        state.ctx.reset();
        return {};
      }
      state.level = 0;
    }
    // Another level is a parameter of the same context (its tables are kept and resized as
    // needed): files of alternating levels do not remake the context each time.
    if (state.level != level) {
      if (ZSTD_isError(ZSTD_CCtx_setParameter(state.ctx.get(), ZSTD_c_compressionLevel, level))) {
        state.ctx.reset();
        return {};
      }
      state.level = level;
    }
    const std::size_t bound = ZSTD_compressBound(input.size());
    if (ZSTD_isError(bound)) return {};
    if (state.capacity < bound) {
      state.buffer.reset();  // the old buffer goes before the new one is taken
      state.capacity = 0;
      // new[] without () leaves the bytes uninitialised: no page is touched before zstd writes.
      state.buffer.reset(new std::uint8_t[bound]);
      state.capacity = bound;
    }
    const std::size_t written = ZSTD_compress2(state.ctx.get(), state.buffer.get(), state.capacity,
                                               input.data(), input.size());
    if (ZSTD_isError(written)) return {};
    return {state.buffer.get(), written};
  } catch (const std::exception&) {
    return {};
  }
}

ByteView DataOps::DecompressReused(ByteView frame, std::size_t maxOutput) {
  if (!FrameHeaderAcceptable(frame, maxOutput)) return {};
  try {
    if (!decoder_) decoder_.reset(new ReusedDecoder());
    ZSTD_DCtx* ctx = decoder_->ctx.get();
    if (ctx == nullptr) return {};
    const std::optional<std::size_t> produced =
        DecodeFrame(ctx, frame, maxOutput, decoder_->buffer);
    if (!produced) return {};
    return ByteView(decoder_->buffer.data(), *produced);
  } catch (const std::exception&) {
    return {};
  }
}

Bytes Compressor::Compress(ByteView input, int level) {
  try {
    const ByteView frame = CompressInPlace(input, level);
    return Bytes(frame.begin(), frame.end());
  } catch (const std::exception&) {
    return {};
  }
}

void Compressor::Trim(std::size_t keepBytes) {
  if (state_->capacity <= keepBytes) return;
  state_->buffer.reset();
  state_->capacity = 0;
}

struct CompressStream::State {
  std::unique_ptr<ZSTD_CCtx, ZstdCCtxDeleter> ctx;
  std::uint64_t expected = 0;
  std::uint64_t taken = 0;
  bool failed = false;
  bool ended = false;  // the frame is complete
  Bytes buffer;

  // Runs zstd over in with mode until it has taken all of in (continue) or ended the frame
  // (end), handing out what it writes.
  bool Run(ZSTD_inBuffer& in, ZSTD_EndDirective mode, const PieceSink& out) {
    for (;;) {
      ZSTD_outBuffer sink{buffer.data(), buffer.size(), 0};
      const std::size_t left = ZSTD_compressStream2(ctx.get(), &sink, &in, mode);
      if (ZSTD_isError(left)) return false;
      if (sink.pos > 0) out(ByteView(buffer.data(), sink.pos));
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return true;
    }
  }
};

CompressStream::CompressStream(std::uint64_t contentSize, int level, unsigned workers)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.expected = contentSize;
  state.ctx.reset(ZSTD_createCCtx());
  // With workers, zstd itself falls back to one thread for content below its smallest job;
  // that choice follows the announced size only, so the frame still depends on nothing else.
  const int threads = static_cast<int>(std::clamp(workers, 1U, 64U));
  if (!state.ctx ||
      ZSTD_isError(ZSTD_CCtx_setParameter(state.ctx.get(), ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(state.ctx.get(), ZSTD_c_contentSizeFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(state.ctx.get(), ZSTD_c_nbWorkers, threads)) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(state.ctx.get(), contentSize))) {
    state.failed = true;
    return;
  }
  try {
    state.buffer.resize(ZSTD_CStreamOutSize());
  } catch (const std::exception&) {
    state.failed = true;
  }
}

CompressStream::~CompressStream() = default;

bool CompressStream::Update(ByteView piece, const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  if (piece.empty()) return true;
  if (state.ended || piece.size() > state.expected - state.taken) {
    state.failed = true;
    return false;
  }
  state.taken += piece.size();
  // The last piece ends the frame in the same call. Left to Finish, the frame would depend on
  // timing: zstd's workers mark a job that fills its buffer exactly as the last one only when
  // it is still waiting for a free slot when the end comes (else an empty block follows).
  const bool last = state.taken == state.expected;
  ZSTD_inBuffer in{piece.data(), piece.size(), 0};
  if (!state.Run(in, last ? ZSTD_e_end : ZSTD_e_continue, out)) state.failed = true;
  state.ended = last && !state.failed;
  return !state.failed;
}

bool CompressStream::Finish(const PieceSink& out) {
  State& state = *state_;
  if (state.failed || state.taken != state.expected) {
    state.failed = true;
    return false;
  }
  if (state.ended) return true;
  ZSTD_inBuffer in{nullptr, 0, 0};  // empty content: no piece came
  if (!state.Run(in, ZSTD_e_end, out)) state.failed = true;
  state.ended = !state.failed;
  return !state.failed;
}

struct DecompressStream::State {
  std::unique_ptr<ZSTD_DCtx, ZstdDCtxDeleter> ctx;
  std::size_t maxOutput = SIZE_MAX;
  std::size_t produced = 0;
  Bytes head;  // the frame's first bytes, until its header can be judged
  bool headerChecked = false;
  bool complete = false;  // the frame ended
  bool failed = false;
  Bytes buffer;

  // Decompress's early refusals, judged on the header alone (which the first
  // kFrameHeaderMax bytes, or the whole frame if shorter, hold).
  [[nodiscard]] bool HeaderAcceptable() const { return FrameHeaderAcceptable(head, maxOutput); }

  bool Decode(ByteView piece, const PieceSink& out) {
    if (piece.empty()) return true;
    if (complete) return false;  // bytes after the frame
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    for (;;) {
      ZSTD_outBuffer sink{buffer.data(), buffer.size(), 0};
      const std::size_t before = in.pos;
      const std::size_t result = ZSTD_decompressStream(ctx.get(), &sink, &in);
      if (ZSTD_isError(result)) return false;
      produced += sink.pos;
      if (produced > maxOutput) return false;
      if (sink.pos > 0) out(ByteView(buffer.data(), sink.pos));
      if (result == 0) {
        complete = true;
        // The frame is complete: nothing may follow, and it must be as long as it said.
        return in.pos == in.size && DeclaredSizeMatches(head, produced);
      }
      if (sink.pos < sink.size) {
        if (in.pos == in.size) return true;                   // all taken: wait for the next piece
        if (in.pos == before && sink.pos == 0) return false;  // no progress at all
      }
    }
  }
};

DecompressStream::DecompressStream(std::size_t maxOutput) : state_(std::make_unique<State>()) {
  state_->ctx.reset(ZSTD_createDCtx());
  Restart(maxOutput);
}

DecompressStream::~DecompressStream() = default;

void DecompressStream::Restart(std::size_t maxOutput) {
  State& state = *state_;
  state.maxOutput = maxOutput;
  state.produced = 0;
  state.head.clear();
  state.headerChecked = false;
  state.complete = false;
  state.failed = !state.ctx ||
                 ZSTD_isError(ZSTD_DCtx_reset(state.ctx.get(), ZSTD_reset_session_only)) ||
                 ZSTD_isError(ZSTD_DCtx_setParameter(state.ctx.get(), ZSTD_d_windowLogMax,
                                                     WindowLogLimitFor(maxOutput)));
  if (!state.failed && state.buffer.empty()) state.buffer.resize(ZSTD_DStreamOutSize());
}

bool DecompressStream::Update(ByteView piece, const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  try {
    if (!state.headerChecked) {
      const std::size_t take = std::min(piece.size(), kFrameHeaderMax - state.head.size());
      state.head.insert(state.head.end(), piece.begin(), piece.begin() + take);
      piece = piece.subspan(take);
      if (state.head.size() < kFrameHeaderMax) return true;
      state.headerChecked = true;
      if (!state.HeaderAcceptable() || !state.Decode(state.head, out)) {
        state.failed = true;
        return false;
      }
    }
    if (!state.Decode(piece, out)) state.failed = true;
    return !state.failed;
  } catch (const std::exception&) {
    state.failed = true;
    return false;
  }
}

bool DecompressStream::Finish(const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  if (!state.headerChecked) {
    // A frame shorter than the longest header, now seen whole.
    state.headerChecked = true;
    try {
      if (state.head.empty() || !state.HeaderAcceptable() || !state.Decode(state.head, out)) {
        state.failed = true;
        return false;
      }
    } catch (const std::exception&) {
      state.failed = true;
      return false;
    }
  }
  return state.complete;
}

}  // namespace tovask
