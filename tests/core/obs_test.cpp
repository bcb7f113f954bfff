// Observation record defaults and the ownership rules of the decoder interface.
#include <gtest/gtest.h>

#include "RTCM/GPSDecoder.h"

namespace {

// The least that makes GPSDecoder a class that can be created. Decode is not called here; the
// tests need only the obsList and the destructor of the base.
class ListDecoder : public GPSDecoder {
 public:
  int Decode(char*, int) override { return -1; }
};

TEST(ObservationRecord, Defaults) {
  t_obs obs;
  EXPECT_EQ(obs.satSys, 'G');
  EXPECT_EQ(obs.flags, 0);
  EXPECT_EQ(obs.StatID[0], '\0');
  EXPECT_EQ(obs.satNum, 0);
  EXPECT_EQ(obs.slot, 0);
  EXPECT_EQ(obs.GPSWeek, 0);
  for (double v : {obs.GPSWeeks, obs.C1, obs.C2, obs.P1, obs.P2, obs.L1, obs.L2, obs.S1, obs.S2}) {
    EXPECT_EQ(v, 0.0);
  }
  EXPECT_EQ(obs.SNR1, 0);
  EXPECT_EQ(obs.SNR2, 0);
  EXPECT_EQ(obs.status, 0);
  EXPECT_TRUE(obs.signalObs.empty());
  // The default is a marker of its own, since 0 is a real GLONASS channel number and could not
  // mean "unknown".
  EXPECT_EQ(obs.glonassChannel, glonassChannelUnknown);
}

TEST(DecoderOwnership, DestructorDeletesOnlyUnhandedRecords) {
  auto* created = new t_obs;
  auto* handedOut = new t_obs;
  // This status passes the ownership on: from here the receiver has to delete the record, and the
  // decoder must leave it alone.
  handedOut->status = t_obs::handedOut;
  // The guards stay outside the decoder's block, so they can tell afterwards which record was
  // deleted: p_obs turns null when its object goes.
  p_obs createdGuard(created);
  p_obs handedGuard(handedOut);
  {
    ListDecoder decoder;
    decoder.obsList.append(p_obs(created));
    decoder.obsList.append(p_obs(handedOut));
    // An entry may be null, as one becomes when its record is deleted elsewhere. The destructor
    // has to step over it.
    decoder.obsList.append(p_obs());
  }
  EXPECT_TRUE(createdGuard.isNull());
  EXPECT_FALSE(handedGuard.isNull());
  // The decoder has left this record alone, so the test, as its receiver, frees it.
  delete handedOut;
}

TEST(DecoderOwnership, GuardedPointerNullsOnDeletion) {
  auto* obs = new t_obs;
  p_obs guard(obs);
  delete obs;
  EXPECT_TRUE(guard.isNull());
}

TEST(ObservationRecord, CopyObservationCopiesTheBlockOnly) {
  t_obs source;
  source.satSys = 'R';
  source.satNum = 7;
  source.GPSWeek = 1562;
  source.GPSWeeks = 515220.5;
  source.C1 = 2.1e7;
  source.SNR2 = 5;
  source.status = t_obs::takenOver;
  qstrcpy(source.StatID, "ABCD0");
  t_obs copy;
  copy.copyObservation(source);
  EXPECT_EQ(copy.satSys, 'R');
  EXPECT_EQ(copy.satNum, 7);
  EXPECT_EQ(copy.GPSWeek, 1562);
  EXPECT_EQ(copy.GPSWeeks, 515220.5);
  EXPECT_EQ(copy.C1, 2.1e7);
  EXPECT_EQ(copy.SNR2, 5);
  EXPECT_STREQ(copy.StatID, "ABCD0");
  // The status stays behind on purpose of the ownership rule: the source is takenOver, but the
  // copy is a new record with no receiver yet.
  EXPECT_EQ(copy.status, t_obs::created);
}

TEST(ObservationRecord, TheSignalsBesideTheBlockAreCopiedApart) {
  t_obs source;
  t_signalObs signal = {};
  signal.band = '2';
  signal.attribute = 'W';
  signal.carried = obsKindCode | obsKindPhase;
  signal.valid = obsKindCode;
  signal.code = 2.1e7;
  // Two entries, so that checking the size and the second one shows the whole list was copied, not
  // just its front.
  source.signalObs = {signal, signal};
  source.glonassChannel = -3;
  t_obs copy;
  copy.copyObservation(source);
  // copyObservation leaves the signals out, so a full copy needs both calls. copySignals brings
  // the list and also the GLONASS channel, here -3.
  EXPECT_TRUE(copy.signalObs.empty());
  copy.copySignals(source);
  ASSERT_EQ(copy.signalObs.size(), 2u);
  EXPECT_EQ(copy.signalObs[1].attribute, 'W');
  EXPECT_EQ(copy.signalObs[1].code, 2.1e7);
  EXPECT_EQ(copy.glonassChannel, -3);
}

}  // namespace
