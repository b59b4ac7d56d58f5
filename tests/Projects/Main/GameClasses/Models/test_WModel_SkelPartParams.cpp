// The skeleton-particle parameter block: its keys, defaults, derived values and the
// joint-group text with named joints replaced by limb masks.
#include "FxFrame.h"
#include "WModel_SkelPart.h"
#include "WModel_SkelTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace NFxFrame;

namespace
{
// A block filled as a model fills it: defaults, the keys (names as the key reader
// hands them), Finalize; the skeleton test model lends the surface lookup.
class SkelPartParams : public ::testing::Test
{
protected:
	CFxFrame m_Frame;
	// Members are built in declaration order and torn down in reverse, so the frame exists before
	// this model is created and outlives this reference to it.
	TPtr<CXR_Model> m_spOwner = CFxFrame::CreateModel("CXR_Model_SkelTest", "");
	// Null when creation failed or gave another class, which is why the tests that use Fill assert
	// on it first.
	CXR_Model_Custom* Owner() { return dynamic_cast<CXR_Model_Custom*>(m_spOwner.Get()); }

	// Keys are applied in list order on top of the defaults, so SetDefaults has to come first.
	// _pnTaken receives the number of keys for which EvalKey returned true; an empty list yields
	// the finalized defaults.
	CSkeletonParticlesParams Fill(const std::vector<std::pair<const char*, const char*>>& _lKeys, int* _pnTaken = nullptr)
	{
		CSkeletonParticlesParams P;
		P.SetDefaults(Owner());
		int nTaken = 0;
		for (const auto& K : _lKeys)
			nTaken += P.EvalKey(CStr(K.first), CStr(K.second), Owner()) ? 1 : 0;
		P.Finalize(Owner());
		if (_pnTaken)
			*_pnTaken = nTaken;
		return P;
	}
};
} // namespace

TEST_F(SkelPartParams, EveryKeyReachesItsField)
{
	ASSERT_NE(Owner(), nullptr);
	int nTaken = 0;
	const CSkeletonParticlesParams P = Fill({{"FL", "sca+ioc"}, {"SU", "afire01"}, {"RPB", "25"}, {"TO", "1"},
		{"TS", "2"}, {"MD", "3"}, {"MFI", "4"}, {"MFO", "5"}, {"DU", "2"}, {"FI", "0.25"}, {"FO", "0.5"},
		{"SR", "100"}, {"ES", "0.5"}, {"ED", "1.5"}, {"CH", "0-255"}, {"CO", "255 0 0"}, {"CN", "0 255 0 0"},
		{"PSN", "6"}, {"PEN", "7"}, {"PT", "8"}, {"PTU", "0.1"}, {"SS", "9"}, {"SSN", "10"}, {"SE", "11"},
		{"SEN", "12"}, {"ST", "13"}, {"STU", "0.2"}, {"RO", "0.3"}, {"RON", "0.4"}, {"R0", "14"}, {"R1", "15"},
		{"RN", "16"}, {"RT", "17"}, {"RTU", "0.5"}, {"AS", "2"}, {"AS0", "3"}, {"AS1", "5"}, {"AO", "18"},
		{"AOM", "19"}, {"AD", "0"}, {"DD", "0.75"}, {"DF", "0.25"}, {"BR", "0"}, {"AX", "1 2 3"}, {"su", "dp1"},
		{"XX", "1"}}, &nTaken);
	// The list holds 46 pairs, and the last two are refused.
	EXPECT_EQ(nTaken, 44); // lower-case "su" and "XX" match nothing
	EXPECT_EQ(P.m_UserFlags, uint32(SKELPART_USER_CAMERASAFE | SKELPART_USER_IOC));
	// The later "su" pair names dp1, so this would fail if key matching ignored case.
	EXPECT_EQ(P.m_iSurface, m_Frame.m_spSC->GetSurfaceID("afire01"));
	// RPB is given in hundredths: 25 becomes 0.25.
	EXPECT_FLOAT_EQ(P.m_PriorityBias, 0.25f);
	EXPECT_EQ(P.m_TimeOffset, 1.0f);
	EXPECT_EQ(P.m_TimeScale, 2.0f);
	EXPECT_EQ(P.m_ModelDuration, 3.0f);
	EXPECT_EQ(P.m_ModelFadeIn, 4.0f);
	EXPECT_EQ(P.m_ModelFadeOut, 5.0f);
	EXPECT_EQ(P.m_Duration, 2.0f);
	// Inverses are derived from the times: DU 2 gives 1/2, FI 0.25 gives 4 and FO 0.5 gives 2.
	// These are exact in binary, so plain equality holds.
	EXPECT_EQ(P.m_InvDuration, 0.5f);
	EXPECT_EQ(P.m_InvFadeIn, 4.0f);
	EXPECT_EQ(P.m_InvFadeOut, 2.0f);
	EXPECT_EQ(P.m_SpawnRate, 100.0f);
	EXPECT_FLOAT_EQ(P.m_SpawnInterval, 0.01f);
	EXPECT_EQ(P.m_EmitSpan, 0.5f);
	EXPECT_EQ(P.m_EmitPause, 1.5f);
	EXPECT_STREQ(P.m_JointGroups, "0-255");
	EXPECT_EQ(P.m_Color.x, 1.0f);
	EXPECT_EQ(P.m_Color.y, 0.0f);
	// CO gave only three numbers, and the absent alpha ends up as full opacity.
	EXPECT_EQ(P.m_Color.w, 1.0f);
	EXPECT_EQ(P.m_ColorNoise.y, 1.0f);
	EXPECT_EQ(P.m_ColorNoise.w, 0.0f);
	// Both arrays run in the same order and the loop bound is written out, so a new field needs an
	// entry in each and a higher bound.
	const fp32 lScalars[] = {P.m_PosNoiseStart, P.m_PosNoiseEnd, P.m_PosNoiseRate, P.m_SizeStart, P.m_SizeNoiseStart,
		P.m_SizeEnd, P.m_SizeNoiseEnd, P.m_SizeNoiseRate, P.m_SpinLow, P.m_SpinHigh, P.m_RotNoise, P.m_RotNoiseRate,
		P.m_StretchOffset, P.m_StretchOffsetLimit};
	const fp32 lExpected[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
	for (int i = 0; i < 14; i++)
		EXPECT_EQ(lScalars[i], lExpected[i]) << i;
	EXPECT_FLOAT_EQ(P.m_PosNoiseUnison, 0.1f);
	EXPECT_FLOAT_EQ(P.m_SizeNoiseUnison, 0.2f);
	EXPECT_FLOAT_EQ(P.m_Rotation, 0.3f);
	EXPECT_FLOAT_EQ(P.m_RotationRandom, 0.4f);
	EXPECT_FLOAT_EQ(P.m_RotNoiseUnison, 0.5f);
	EXPECT_EQ(P.m_Stretch, 2.0f);
	EXPECT_EQ(P.m_StretchLowCopy, 3.0f);
	// AS1 minus AS0 is 5 - 3 = 2, and the inverse is 1/2.
	EXPECT_EQ(P.m_StretchRange, 2.0f);
	EXPECT_EQ(P.m_InvStretchRange, 0.5f);
	EXPECT_EQ(P.m_AttachDuration, 0.0f);
	EXPECT_EQ(P.m_DetachDrag, 0.75f);
	EXPECT_EQ(P.m_DragFalloff, 0.25f);
	EXPECT_EQ(P.m_BoneRadiusScale, 0.0f);
	EXPECT_EQ(P.m_Acceleration, CVec3Dfp32(1, 2, 3));
	// None of the keys above touches the velocity.
	EXPECT_EQ(P.m_Velocity, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(P.m_Flags, 0x1u | 0x2u | 0x8u);
}

TEST_F(SkelPartParams, DefaultsAndDerivedValues)
{
	ASSERT_NE(Owner(), nullptr);
	const CSkeletonParticlesParams P = Fill({});
	EXPECT_EQ(P.m_iSurface, m_Frame.m_spSC->GetSurfaceID("dp1"));
	// Guards the comparison above, which would also pass if both lookups gave 0.
	EXPECT_NE(P.m_iSurface, 0);
	EXPECT_FLOAT_EQ(P.m_PriorityBias, 0.1f);
	// Without a CH key the finished text already holds masks instead of joint names.
	EXPECT_STREQ(P.m_JointGroups, "2#0x0002 2#0x0001 5#0x4000 5#0x1000 1-5#0x0004");
	EXPECT_EQ(P.m_Flags, 0x1u | 0x2u | 0x8u);
	EXPECT_EQ(P.m_SpawnRate, 250.0f);
	EXPECT_EQ(P.m_Duration, 1.0f);
	EXPECT_FLOAT_EQ(P.m_InvFadeIn, 10.0f);
	EXPECT_FLOAT_EQ(P.m_Color.x, 128.0f / 255.0f);
	EXPECT_FLOAT_EQ(P.m_Color.w, 128.0f / 255.0f);
	EXPECT_EQ(P.m_Acceleration, CVec3Dfp32(0, 0, 20));
	EXPECT_EQ(P.m_StretchHigh, 10.0f);
	EXPECT_FLOAT_EQ(P.m_InvStretchRange, 1.0f / 9.0f);

	// No particle fade: bit 0x1 clear, and a zero time means no fade on that side
	// (no infinite inverse); no spawning for a rate of 0; an empty stretch range.
	const CSkeletonParticlesParams Z = Fill({{"FI", "0"}, {"FO", "0"}, {"SR", "0"}, {"DU", "0"}, {"AS0", "4"}, {"AS1", "4"}});
	EXPECT_EQ(Z.m_Flags, 0x2u | 0x8u);
	EXPECT_EQ(Z.m_InvFadeIn, 0.0f);
	EXPECT_EQ(Z.m_InvFadeOut, 0.0f);
	EXPECT_EQ(Z.m_SpawnInterval, 0.0f);
	EXPECT_EQ(Z.m_InvDuration, 0.0f);
	EXPECT_EQ(Z.m_StretchRange, 0.0f);
	EXPECT_EQ(Z.m_InvStretchRange, 0.0f);
	const CSkeletonParticlesParams O = Fill({{"FI", "0"}, {"FO", "0.2"}});
	// One non-zero fade time is enough to keep bit 0x1 set.
	EXPECT_EQ(O.m_Flags, 0x1u | 0x2u | 0x8u);
}

TEST(SkelPartJointNames, NamesBecomeMasksInTableOrder)
{
	// Names are replaced wherever they occur, even inside a longer word: "leyebrow" turns its
	// "leye" into 0x0000 and keeps "brow". Unknown names such as "tail" stay as they are.
	const struct
	{
		const char* m_pIn;
		const char* m_pOut;
	} lCases[] = {
		{"2#lleg 2#rleg 5#larm 5#rarm 1-5#head", "2#0x0002 2#0x0001 5#0x4000 5#0x1000 1-5#0x0004"},
		{"1#leyebrow", "1#0x0000brow"},
		{"1#leyelid", "1#0x0000lid"},
		{"pelvis", "0xFFFF"},
		{"2#tail", "2#tail"},
		{"rlegrleg", "0x00010x0001"},
		{"weapon2 weapon1", "0x4000 0x0000"},
		{"", ""},
	};
	for (const auto& C : lCases)
	{
		char Text[252] = {};
		// Copying at most 251 characters into the zeroed buffer keeps the last byte as terminator.
		std::strncpy(Text, C.m_pIn, sizeof(Text) - 1);
		SkelPart_SubstituteJointNames(Text, int(sizeof(Text)));
		EXPECT_STREQ(Text, C.m_pOut) << C.m_pIn;
	}
	// The text stays within 251 characters however much the names grow it.
	char Long[252] = {};
	// Writes 83 names, 249 characters; at six characters per mask the full result would need 498.
	for (int i = 0; i + 3 < 251; i += 3)
		std::memcpy(Long + i, "jaw", 3);
	SkelPart_SubstituteJointNames(Long, int(sizeof(Long)));
	EXPECT_EQ(std::strlen(Long), 251u);
	EXPECT_EQ(std::strncmp(Long, "0x00000x0000", 12), 0);
	// The masks read back through the token rules.
	int Lo, Hi;
	uint32 Mask;
	SkelJoint_ParseToken("5#0x0000brow", Lo, Hi, Mask);
	// Hex reading runs on into the leftover text: the "b" of "brow" counts as a digit and "r"
	// stops it, giving 0xB rather than 0.
	EXPECT_EQ(Mask, 0xBu);
}
