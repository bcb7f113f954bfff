// Fuzz target of the RTCM 2 core: any byte stream, cut anywhere, must leave the
// packet search with a bounded buffer and the observation sets with plausible
// satellites and epochs, and the bit reader must either answer or throw its
// error text. It feeds the core through the stream RTCM2Decoder uses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RTCM/RTCM2.h"
#include "RTCM/RTCM2Obs.h"
#include "RTCM/RTCM2Stream.h"

namespace {
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The satellites and epoch of a completed part, as the decoder releases them.
void checkPart(const rtcm2::RTCM2_Obs& obs, rtcm2::CompletedPart part) {
  const bool glonass = part == rtcm2::CompletedPart::glonass;
  int week = 0;
  double secs = 0.0;
  obs.resolveEpoch(1500, 302400.0, week, secs);
  require(week >= 1499 && week <= 1501 && secs >= 0.0 && secs <= 604800.0);
  for (int i = 0; i < obs.satCount; ++i) {
    const int satId = obs.satIds[static_cast<std::size_t>(i)];
    if (rtcm2::RTCM2_Obs::isGLONASS(satId) != glonass) {
      continue;
    }
    const int satNum = glonass ? satId - rtcm2::RTCM2_Obs::glonassOffset : satId;
    require(satNum >= 1 && satNum <= 32);
    obs.resolvedPhase_L1(i);
    obs.resolvedPhase_L2(i);
  }
}

// Reads fields of every packet of the input at places the input chooses.
void readBits(const uint8_t* data, size_t size) {
  std::string buffer(reinterpret_cast<const char*>(data), size);
  rtcm2::RTCM2packet packet;
  size_t choice = 0;
  for (rtcm2::PacketSearch s;
       (s = packet.getPacket(buffer)) != rtcm2::PacketSearch::needMoreBytes;) {
    if (s != rtcm2::PacketSearch::found) {
      continue;
    }
    const unsigned start = size > 0 ? data[choice++ % size] : 0;
    const unsigned n = size > 0 ? data[choice++ % size] % 40 : 0;
    try {
      packet.getUnsignedBits(start, n);
      packet.getBits(start, n);
      require(n <= 32 && start + n <= 24u * static_cast<unsigned>(packet.nWords()));
    } catch (const char* text) {
      require(text != nullptr);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtcm2::RTCM2Stream stream;
  // The first byte picks the piece size, so that the fuzzer also cuts packets.
  const size_t piece = size > 0 ? data[0] % 97 + 1 : 1;
  for (size_t offset = 0; offset < size; offset += piece) {
    const size_t n = size - offset < piece ? size - offset : piece;
    stream.feed(reinterpret_cast<const char*>(data + offset), n,
                [&stream](rtcm2::CompletedPart part) { checkPart(stream.set(), part); });
    require(stream.bufferedBytes() < rtcm2::RTCM2packet::longestPacketBytes);
  }
  readBits(data, size);
  return 0;
}
