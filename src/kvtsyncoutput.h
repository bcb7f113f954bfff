// The two synchronised outputs: the ASCII observation file and the clients of
// the binary observation port.
#ifndef KVTSYNCOUTPUT_H
#define KVTSYNCOUTPUT_H

#include <QFile>
#include <QString>
#include <memory>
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

  // The file is flushed after the last observation of each epoch.
  void write(const t_obs& obs, bool firstOfEpoch, bool lastOfEpoch);

 private:
  QFile file;
};

// Clients of the binary port, in the order they connected. Each item goes to
// a client's descriptor in one system call, never through a program buffer:
// a client that cannot take an item at once is dropped, the others go on.
class kvtObsClients {
 public:
  void append(std::unique_ptr<kvtPortClient> client);
  int size() const { return int(clients.size()); }

  // One released epoch: 'A', 'B' + record for each observation, 'C', to every
  // client. A client is deleted after the observation in which one of its
  // writes failed or came back short.
  void writeEpoch(const std::vector<t_obsRecord>& records);

 private:
  std::vector<std::unique_ptr<kvtPortClient>> clients;
};

#endif
