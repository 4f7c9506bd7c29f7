/*
 * Compresses a whole body in memory, in one call to the library of the chosen coding. Every
 * compressing path reserves the library's worst-case size, checks the outcome and trims the buffer
 * to the bytes written. gzip and deflate share one helper and differ only in the window bits.
 */
#include "support/body_encoding.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace murmurpad::testing {

namespace {

// zlib's deflate with the given window bits: 31 writes a gzip frame, 15 a zlib stream.
std::string deflate_with(std::string_view body, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Asked after deflateInit2 because the bound depends on the stream's settings. With this much
  // room a single Z_FINISH call can take the whole body.
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so the stream's memory is released before a throw.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace

std::string_view content_encoding_name(BodyEncoding encoding) {
  switch (encoding) {
    case BodyEncoding::identity:
      return "";
    case BodyEncoding::gzip:
      return "gzip";
    case BodyEncoding::deflate:
      return "deflate";
    case BodyEncoding::brotli:
      return "br";
    case BodyEncoding::zstd:
      return "zstd";
  }
  return "";
}

std::string encode_body(std::string_view body, BodyEncoding encoding) {
  switch (encoding) {
    case BodyEncoding::identity:
      return std::string(body);
    case BodyEncoding::gzip:
      return deflate_with(body, 31);
    case BodyEncoding::deflate:
      // The HTTP coding named "deflate" is a zlib stream, not bare deflate data.
      return deflate_with(body, 15);
    case BodyEncoding::brotli: {
      std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
      // Holds the buffer's capacity going in and the compressed length coming out.
      size_t size = out.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                 body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                                 reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("BrotliEncoderCompress failed");
      }
      out.resize(size);
      return out;
    }
    case BodyEncoding::zstd: {
      std::string out(ZSTD_compressBound(body.size()), '\0');
      const size_t size = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 3);
      // The size and the error code share one return value, so this check must come before the
      // resize.
      if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress failed");
      out.resize(size);
      return out;
    }
  }
  // Reached only by a value outside the enumeration, for which content_encoding_name returns an
  // empty name instead.
  throw std::runtime_error("unknown body encoding");
}

}  // namespace murmurpad::testing
