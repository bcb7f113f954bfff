// Fuzz target: any byte stream, cut anywhere, must leave the RTCM 2 decoder
// with a bounded buffer and plausible records, and the bit reader must either
// answer or throw its error text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RTCM/RTCM2Decoder.h"

namespace {
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkRecords(RTCM2Decoder& decoder) {
  for (const p_obs& obs : decoder.obsList) {
    require(!obs.isNull());
    require(obs->satSys == 'G' || obs->satSys == 'R');
    require(obs->satNum >= 1 && obs->satNum <= 32);
    delete obs.data();
  }
  decoder.obsList.clear();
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
  RTCM2Decoder decoder;
  // The first byte picks the piece size, so that the fuzzer also cuts packets.
  const size_t piece = size > 0 ? data[0] % 97 + 1 : 1;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (size_t offset = 0; offset < bytes.size(); offset += piece) {
    const size_t n = bytes.size() - offset < piece ? bytes.size() - offset : piece;
    decoder.Decode(&bytes[offset], static_cast<int>(n));
    require(decoder.bufferedBytes() < rtcm2::RTCM2packet::longestPacketBytes);
    checkRecords(decoder);
  }
  readBits(data, size);
  return 0;
}
