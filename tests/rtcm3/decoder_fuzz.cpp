// Fuzz target of the RTCM 3 parsing core, fed through RTCM3Feed as
// RTCM3Decoder::Decode feeds it, every completed epoch read out slot by slot.
// The first byte chooses how the rest is used: bit 0 clear, as raw stream
// bytes; bit 0 set, as payloads (two length bytes, then the payload) wrapped
// into frames with a correct CRC, so that the message decoders see far more
// than what survives a random CRC. The other bits cut the stream into pieces
// of varying size, so frames span calls.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RTCM3/rtcm3parser.h"

namespace {

std::string framedPayloads(const uint8_t* data, size_t size) {
  std::string stream;
  size_t position = 0;
  while (position + 2 <= size) {
    const size_t wanted = ((size_t(data[position]) << 8) | data[position + 1]) & 0x3FF;
    position += 2;
    const size_t length = wanted < size - position ? wanted : size - position;
    std::string frame;
    frame += char(0xD3);
    frame += char(length >> 8);
    frame += char(length & 0xFF);
    frame.append(reinterpret_cast<const char*>(data + position), length);
    const uint32_t crc =
        CRC24(int(frame.size()), reinterpret_cast<const unsigned char*>(frame.data()));
    frame += char(crc >> 16);
    frame += char((crc >> 8) & 0xFF);
    frame += char(crc & 0xFF);
    stream += frame;
    position += length;
  }
  return stream;
}

// The values RTCM3Decoder takes from every slot of a completed epoch.
void readEpoch(const gnssepoch& epoch) {
  for (int slot = 0; slot < epoch.numSats; ++slot) {
    char satSys = 0;
    int satNum = 0;
    RTCM3SatelliteId(epoch.satellites[slot], satSys, satNum);
    for (int type = 0; type < GNSSOUT_NUMBER; ++type) {
      double value = 0.0;
      RTCM3OutputValue(epoch, slot, gnssOutputType(type), value);
    }
  }
}

// The time reference of the recordings the seed corpus is cut from.
constexpr long long referenceUnixSeconds = 1261177620;  // 2009-12-18 23:07:00 UTC

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t mode = data[0];
  std::string stream = (mode & 1) ? framedPayloads(data + 1, size - 1)
                                  : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t piece = size_t(mode >> 1) * 16 + 1;
  RTCM3ParserState parser;
  RTCM3InitState(parser, referenceUnixSeconds);
  for (size_t position = 0; position < stream.size(); position += piece) {
    const int length = int(stream.size() - position < piece ? stream.size() - position : piece);
    RTCM3Feed(parser, stream.data() + position, length, [&parser](int result) {
      if (result == RTCM3_EPOCH || result == RTCM3_EPOCH_MODULO) {
        readEpoch(parser.epochDone);
      }
    });
  }
  return 0;
}
