// Physical constants shared by decoders and writers.
#include "kvtconst.h"

const double t_CST::c = 299792458.0;
const double t_CST::freq1 = 1575420000.0;
const double t_CST::freq2 = 1227600000.0;
const double t_CST::lambda1 = c / freq1;
const double t_CST::lambda2 = c / freq2;
