// The two synchronised outputs: the ASCII observation file and the clients of
// the binary observation port.
#ifndef KVTSYNCOUTPUT_H
#define KVTSYNCOUTPUT_H

#include <QFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "kvtobsrecord.h"
#include "kvtportclient.h"

// "A", one line per observation, "C" for every released epoch.
class kvtObsFile {
 public:
  // Truncates the file, or appends to it when append is set. When it cannot
  // be opened, isOpen() is false and writes go nowhere.
  kvtObsFile(const QString& path, bool append);

  bool isOpen() const { return file.isOpen(); }
  QString errorString() const { return file.errorString(); }

  // One released epoch, its observations in the order given; the file is
  // flushed after it.
  void writeEpoch(const std::vector<const t_obsBlock*>& observations);

 private:
  QFile file;
  std::string text;  // the epoch being written, reused
};

// Clients of the binary port, in the order they connected. A released epoch
// goes to a client's descriptor in one system call: a client that cannot take
// it at once is dropped, the others go on.
class kvtObsClients {
 public:
  void append(std::unique_ptr<kvtPortClient> client);
  int size() const { return int(clients.size()); }

  // The bytes of one released epoch ('A', 'B' + record for each observation,
  // 'C') to every client. A client is deleted when its write failed or came
  // back short.
  void writeEpoch(const std::vector<char>& epoch);

 private:
  std::vector<std::unique_ptr<kvtPortClient>> clients;
};

#endif
