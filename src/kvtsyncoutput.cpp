// The two synchronised outputs: ASCII observation file and binary port clients.
#include "kvtsyncoutput.h"

#include <iterator>

namespace {

const char endOfLine = '\n';

}  // namespace

kvtObsFile::kvtObsFile(const QString& path, bool append) : file(path) {
  file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate));
}

void kvtObsFile::writeEpoch(const std::vector<const t_obsBlock*>& observations) {
  if (!file.isOpen() || observations.empty()) {
    return;
  }
  text.clear();
  text += begEpoch;
  text += endOfLine;
  char line[maxObservationLineLength];
  for (const t_obsBlock* obs : observations) {
    text.append(line, size_t(formatObservationLine(*obs, line)));
  }
  text += endEpoch;
  text += endOfLine;
  file.write(text.data(), qint64(text.size()));
  file.flush();
}

void kvtObsClients::append(std::unique_ptr<kvtPortClient> client) {
  // An epoch of a thousand streams is megabytes in one write: a client that
  // keeps up must not be dropped because it does not fit a smaller buffer.
  client->useLargestSendBuffer();
  clients.push_back(std::move(client));
}

void kvtObsClients::writeEpoch(const std::vector<char>& epoch) {
  if (epoch.empty()) {
    return;
  }
  for (auto it = clients.begin(); it != clients.end();) {
    // A TCP peer cannot tell one write of the epoch from a write per item; a
    // short one drops the client after what it took, as a short item would.
    const bool keep = (*it)->send(epoch.data(), qsizetype(epoch.size()));
    it = keep ? std::next(it) : clients.erase(it);
  }
}
