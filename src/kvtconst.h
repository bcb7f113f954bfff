// The physical constants t_CST shared by decoders and writers: the speed of
// light and the GPS L1 and L2 frequencies and wavelengths.
#ifndef KVTCONST_H
#define KVTCONST_H

class t_CST {
 public:
  static const double c;
  static const double freq1;
  static const double freq2;
  static const double lambda1;
  static const double lambda2;
};

#endif
