// Physical constants shared by decoders and writers.
#ifndef KVTCONST_H
#define KVTCONST_H

// Program name and version as headers and the application report it.
constexpr const char kvtProgramVersion[] = "KVT 1.5";

class t_CST {
 public:
  static const double c;
  static const double freq1;
  static const double freq2;
  static const double lambda1;
  static const double lambda2;
};

#endif
