// Surface animation: the repeat range and the three times of a sequence, the key frame
// and the time inside it for a time (looping, stopping, boundaries, durations that
// cannot be played), and the blend of key frames and layers.
#include "XRSurf.h"
#include "SurfaceTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace NTestSupport;

namespace
{
// Serves as an input that has no valid ordering and as the start value of output arguments. An
// output that is never written stays NaN and fails the EXPECT_NEAR and EXPECT_EQ checks on it.
const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
const fp32 Inf = std::numeric_limits<fp32>::infinity();

} // namespace

// Covers the clamp of the repeat indices to the key frames there are, and the times derived from
// them. A repeat time is the moment its key frame begins, so with four key frames of 0.25 an end
// index of 3 gives 0.75 and not the total of 1.0.
TEST(SurfaceEval, UpdateTimesClampsTheRepeatRange)
{
	// One requested repeat range with the range and the times expected after the clamp. The range
	// -1 to 9 over four key frames becomes 0 to 3. An empty range such as 2 to 2 falls back to 0
	// and 0, while the reversed range 3 to 1 keeps its indices.
	struct CCase
	{
		int m_nKeys;
		int m_iRepSt, m_iRepEnd;
		int m_iExpectedSt, m_iExpectedEnd;
		fp32 m_RepStTime, m_RepEndTime, m_TotTime;
	};
	// Every key frame lasts 0.25.
	const CCase lCases[] = {
		{0, -1, -2, 0, 0, 0.0f, 0.0f, 0.0f},
		{0, 3, 4, 3, 4, 0.0f, 0.0f, 0.0f}, // nothing to clamp against
		{4, 1, 3, 1, 3, 0.25f, 0.75f, 1.0f},
		{4, -1, 9, 0, 3, 0.0f, 0.75f, 1.0f},
		{4, 2, 2, 0, 0, 0.0f, 0.0f, 1.0f},
		{4, 5, 7, 0, 0, 0.0f, 0.0f, 1.0f}, // both clamp to 3, then the empty range goes
		{4, 3, 1, 3, 1, 0.75f, 0.25f, 1.0f},
	};
	for (const CCase& Case : lCases)
	{
		// UpdateTimes is not called here, so the sequence has to come back from
		// MakeSurfaceSequence with its range clamped and its times summed.
		spCXW_SurfaceSequence spSeq = MakeSurfaceSequence(std::vector<fp32>(Case.m_nKeys, 0.25f), Case.m_iRepSt, Case.m_iRepEnd);
		EXPECT_EQ(spSeq->m_iRepSt, Case.m_iExpectedSt) << Case.m_nKeys << " " << Case.m_iRepSt << " " << Case.m_iRepEnd;
		EXPECT_EQ(spSeq->m_iRepEnd, Case.m_iExpectedEnd) << Case.m_nKeys << " " << Case.m_iRepSt << " " << Case.m_iRepEnd;
		EXPECT_FLOAT_EQ(spSeq->m_RepStTime, Case.m_RepStTime);
		EXPECT_FLOAT_EQ(spSeq->m_RepEndTime, Case.m_RepEndTime);
		EXPECT_FLOAT_EQ(spSeq->m_TotTime, Case.m_TotTime);
	}

	// Durations that cannot be played add nothing.
	spCXW_SurfaceSequence spSeq = MakeSurfaceSequence({0.5f, 0.0f, -1.0f, NaN, Inf, 0.25f}, 1, 5);
	// Only 0.5 and 0.25 count towards the total. One NaN or infinite duration let into the sum
	// would spoil every time after it.
	EXPECT_FLOAT_EQ(spSeq->m_TotTime, 0.75f);
	EXPECT_FLOAT_EQ(spSeq->m_RepStTime, 0.5f);
	// Key frames 1 to 4 add no time, so key frame 5 begins at 0.5, the same moment as key frame 1,
	// and the repeat range spans no time at all.
	EXPECT_FLOAT_EQ(spSeq->m_RepEndTime, 0.5f);
}

// Checks each case twice: through GetFrameAndTimeFraction, which only locates the time, and
// through GetFrame, which returns either a stored key frame or a blend written to the scratch one.
// Friction equals the key frame's index, so the blended friction shows both which neighbours were
// used and with what weight.
TEST(SurfaceEval, FrameForTime)
{
	struct CCase
	{
		const char* m_pWhat;
		std::vector<fp32> m_lDurations;
		int m_iRepSt, m_iRepEnd;
		fp32 m_Time;
		int m_iKey;
		fp32 m_TimeInside;
		// The time after whole laps of the loop are taken off. Without a loop it equals m_Time,
		// even past the end of the sequence.
		fp32 m_SequenceTime;
		bool m_bStored;     // the stored key frame m_iKey comes back
		fp32 m_Friction;    // else the blend's friction (key frame k has friction k)
	};
	const std::vector<fp32> Three = {0.1f, 0.1f, 0.1f};
	const std::vector<fp32> Four = {0.1f, 0.2f, 0.3f, 0.4f};
	// Four begins its key frames at 0, 0.1, 0.3 and 0.6. Repeating 1 to 3 therefore loops from 0.1
	// up to 0.6, a lap of 0.5. Time 1.0 is 0.9 past the loop's start, which leaves 0.4 after one
	// lap and a sequence time of 0.5. That is 0.2 into key frame 2, and 0.2 / 0.3 gives friction 2
	// + 2/3. Key frame 3 is the blend's target but is not itself played in the loop.
	const CCase lCases[] = {
		{"inside the last key frame, blended toward itself", Three, 0, 0, 0.25f, 2, 0.05f, 0.25f, false, 2.0f},
		{"past the end of a sequence that plays once", Three, 0, 0, 0.5f, 2, 0.0f, 0.5f, true, 0.0f},
		{"looping over 1 to 3", Four, 1, 3, 1.0f, 2, 0.2f, 0.5f, false, 2.0f + 2.0f / 3.0f},
		{"before the loop begins", Four, 1, 3, 0.05f, 0, 0.05f, 0.05f, false, 0.5f},
		{"a second lap of the loop", Four, 1, 3, 1.15f, 1, 0.05f, 0.15f, false, 1.25f},
		{"repeat 2 to 2 plays once", Three, 2, 2, 0.5f, 2, 0.0f, 0.5f, true, 0.0f},
		{"repeat 2 to 2, inside", Three, 2, 2, 0.15f, 1, 0.05f, 0.15f, false, 1.5f},
		{"an exact key-frame boundary", Three, 0, 0, 0.1f, 1, 0.0f, 0.1f, true, 0.0f},
		{"time 0", Three, 0, 0, 0.0f, 0, 0.0f, 0.0f, true, 0.0f},
		{"a negative time is not clamped", Three, 0, 0, -0.05f, 0, -0.05f, -0.05f, false, -0.5f},
		{"a single key frame", {0.1f}, 0, 0, 0.37f, 0, 0.0f, 0.37f, true, 0.0f},
		// Durations that cannot be played are stepped over and never divide.
		{"unplayable durations are stepped over", {0.1f, 0.0f, -1.0f, NaN, 0.1f}, 0, 0, 0.15f, 4, 0.05f, 0.15f, false,
			4.0f},
		{"a time inside a key frame of no time", {0.0f, 0.0f}, 0, 0, -0.1f, 0, -0.1f, -0.1f, false, 0.0f},
		{"a loop of no time plays once", {0.0f, 0.0f, 0.1f}, 0, 1, 5.0f, 2, 0.0f, 5.0f, true, 0.0f},
		{"a reversed loop plays once", Three, 2, 1, 0.5f, 2, 0.0f, 0.5f, true, 0.0f},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		spCXW_SurfaceSequence spSeq = MakeSurfaceSequence(Case.m_lDurations, Case.m_iRepSt, Case.m_iRepEnd);
		// Start values no case expects, so an output that was not written shows up.
		int iKey = -1;
		fp32 TimeInside = NaN, SequenceTime = NaN;
		spSeq->GetFrameAndTimeFraction(Case.m_Time, iKey, TimeInside, SequenceTime);
		// A sequence of one key frame is checked through GetFrame only; the index and times of the
		// direct call are left open for it.
		if (spSeq->GetNumKeyFrames() > 1)
		{
			EXPECT_EQ(iKey, Case.m_iKey);
			EXPECT_NEAR(TimeInside, Case.m_TimeInside, 1e-5);
			EXPECT_NEAR(SequenceTime, Case.m_SequenceTime, 1e-5);
		}

		CXW_SurfaceKeyFrame Scratch;
		CXW_SurfaceKeyFrame* pKey = spSeq->GetFrame(Case.m_Time, &Scratch);
		// GetFrame writes the asked time and the folded time into whichever key frame it returns,
		// a stored one included. A query can therefore change the sequence, and each case builds
		// its own.
		EXPECT_EQ(pKey->m_Time, Case.m_Time);
		EXPECT_NEAR(pKey->m_SequenceTime, Case.m_SequenceTime, 1e-5);
		if (Case.m_bStored)
		{
			EXPECT_EQ(pKey, spSeq->m_lspKeys[Case.m_iKey].Get());
			// When a stored key frame is returned, the scratch one must be left untouched, so its
			// time is still 0.
			EXPECT_EQ(Scratch.m_Time, 0.0f);
		}
		else
		{
			EXPECT_EQ(pKey, &Scratch);
			EXPECT_NEAR(Scratch.m_Friction, Case.m_Friction, 1e-4);
			// A division by a duration of zero would show here as an infinity or NaN in the
			// blended values.
			EXPECT_TRUE(std::isfinite(Scratch.m_PolygonOffsetScale) && std::isfinite(Scratch.m_Elasticy));
		}
	}

	// Without a scratch key frame the stored key frame the time falls in comes back.
	spCXW_SurfaceSequence spSeq = MakeSurfaceSequence(Three);
	// Time 0.15 lies halfway through key frame 1, which would call for a blend, but there is
	// nowhere to write one.
	EXPECT_EQ(spSeq->GetFrame(0.15f, nullptr), spSeq->m_lspKeys[1].Get());

	// Without key frames: index 0, no time inside, and GetFrame raises the list's error.
	CXW_SurfaceSequence Empty;
	int iKey = -1;
	fp32 TimeInside = NaN, SequenceTime = NaN;
	Empty.GetFrameAndTimeFraction(0.3f, iKey, TimeInside, SequenceTime);
	EXPECT_EQ(iKey, 0);
	EXPECT_EQ(TimeInside, 0.0f);
	EXPECT_EQ(SequenceTime, 0.3f);
	EXPECT_NE(MessageOf([&] { Empty.GetFrame(0.3f, nullptr); }), "");
}

// The inverse is 0 for each duration that cannot be played, so multiplying by it gives a weight of
// 0 instead of an infinity.
TEST(SurfaceEval, DurationAndItsInverse)
{
	struct CCase
	{
		fp32 m_Duration;
		fp32 m_Recp;
	};
	// The last case is positive and finite, but its inverse is too large for a 32-bit float and
	// would become infinity, so it too must give 0.
	const CCase lCases[] = {{0.1f, 10.0f}, {0.25f, 4.0f}, {2.0f, 0.5f}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {NaN, 0.0f},
		{Inf, 0.0f}, {-Inf, 0.0f}, {1e-45f, 0.0f}};
	for (const CCase& Case : lCases)
	{
		CXW_SurfaceKeyFrame Key;
		Key.SetDuration(Case.m_Duration);
		EXPECT_FLOAT_EQ(Key.m_DurationRecp, Case.m_Recp) << Case.m_Duration;
	}
}

// Covers the three parts of a layer blend: values that move by the fraction, states taken from the
// first layer, and operations, which blend only where their counts agree.
TEST(SurfaceEval, LayerBlend)
{
	// Colours and alpha reference move by an 8-bit weight of f x 255, rounded to even,
	// over 256.
	struct CCase
	{
		uint32 m_From, m_To;
		uint8 m_RefFrom, m_RefTo;
		fp32 m_Fraction;
		uint32 m_Color;
		uint8 m_Ref;
	};
	// For fraction 0.5 the weight is 127.5, rounded to 128, and 255 x 128 / 256 gives 127 (0x7F).
	// Fraction 1.0 weighs 255 of 256 and so stops at 254, just short of the target. Fraction 0.25
	// weighs 64: alpha falls from 255 to 191 (0xBF), red rises to 63 (0x3F) and the reference
	// reaches 25. Equal inputs must come back unchanged at any weight.
	const CCase lCases[] = {
		{0x00000000, 0xFFFFFFFF, 0, 255, 0.5f, 0x7F7F7F7F, 127},
		{0x00000000, 0xFFFFFFFF, 0, 255, 1.0f, 0xFEFEFEFE, 254},
		{0x00000000, 0xFFFFFFFF, 0, 255, 0.0f, 0x00000000, 0},
		{0xFFFFFFFF, 0x00000000, 255, 0, 0.5f, 0x7F7F7F7F, 127},
		{0x10204080, 0x10204080, 128, 128, 0.75f, 0x10204080, 128},
		{0xFF000000, 0x00FF0000, 0, 100, 0.25f, 0xBF3F0000, 25},
	};
	for (const CCase& Case : lCases)
	{
		CXW_SurfaceLayer From, To, Result;
		From.m_Color = Case.m_From;
		To.m_Color = Case.m_To;
		From.m_AlphaRef = Case.m_RefFrom;
		To.m_AlphaRef = Case.m_RefTo;
		From.Interpolate(To, Case.m_Fraction, Result);
		EXPECT_EQ(uint32(Result.m_Color), Case.m_Color) << std::hex << Case.m_From << " " << Case.m_To << " " << Case.m_Fraction;
		EXPECT_EQ(Result.m_AlphaRef, Case.m_Ref) << std::hex << Case.m_From << " " << Case.m_To << " " << Case.m_Fraction;
	}

	// The states and the texture come from the first layer; the name is not written.
	CXW_SurfaceLayer From, To, Result;
	From.m_Flags = XW_LAYERFLAGS_GROUP;
	From.m_Mapping = XW_LAYERMAPPING_ENV;
	From.m_RasterMode = CRC_RASTERMODE_ADD;
	From.m_TexCoordSet = 1;
	From.m_GroupLength = 2;
	From.m_TexEnv = XW_LAYERTEXENV_DECAL;
	From.m_ZFunc = CRC_COMPARE_EQUAL;
	From.m_AlphaFunc = CRC_COMPARE_ALWAYS;
	From.m_TextureID = 55;
	From.SetTextureName("FROM");
	To.m_TextureID = 66;
	// Set beforehand to show that the blend leaves the result's own name alone.
	Result.SetTextureName("KEPT");
	// Two operations on each side: the first with matching parameters, the second not.
	for (CXW_SurfaceLayer* pLayer : {&From, &To})
	{
		// The list length and m_nOper are set separately: m_nOper is the count in use, and further
		// down it alone is lowered to make the two layers differ.
		pLayer->m_lOper.SetLen(2);
		pLayer->m_nOper = 2;
	}
	From.m_lOper[0].m_State = 1;
	From.m_lOper[0].m_iOperatorID = 3;
	From.m_lOper[0].m_Components = XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V;
	From.m_lOper[0].SetOperatorName("WAVE");
	From.m_lOper[0].m_lParams.SetLen(2);
	From.m_lOper[0].m_lParams[0] = 1.0f;
	From.m_lOper[0].m_lParams[1] = 10.0f;
	// A different operator ID does not stop the blend. The parameter counts decide, and the ID in
	// the result is the first layer's.
	To.m_lOper[0].m_iOperatorID = 9;
	To.m_lOper[0].m_lParams.SetLen(2);
	To.m_lOper[0].m_lParams[0] = 3.0f;
	To.m_lOper[0].m_lParams[1] = 20.0f;
	From.m_lOper[1].m_lParams.SetLen(1);
	From.m_lOper[1].m_lParams[0] = 5.0f;
	// Three parameters against one cannot be paired, so the result takes the first layer's
	// parameters as they are, 5.0 here.
	To.m_lOper[1].m_lParams.SetLen(3);
	From.Interpolate(To, 0.25f, Result);

	EXPECT_EQ(Result.m_Flags, uint32(XW_LAYERFLAGS_GROUP));
	EXPECT_EQ(Result.m_Mapping, XW_LAYERMAPPING_ENV);
	EXPECT_EQ(Result.m_RasterMode, CRC_RASTERMODE_ADD);
	EXPECT_EQ(Result.m_TexCoordSet, 1);
	EXPECT_EQ(Result.m_GroupLength, 2);
	EXPECT_EQ(Result.m_TexEnv, XW_LAYERTEXENV_DECAL);
	EXPECT_EQ(Result.m_ZFunc, CRC_COMPARE_EQUAL);
	EXPECT_EQ(Result.m_AlphaFunc, CRC_COMPARE_ALWAYS);
	EXPECT_EQ(Result.m_TextureID, 55);
	EXPECT_STREQ(Result.m_TextureName, "KEPT");
	ASSERT_EQ(Result.m_nOper, 2);
	EXPECT_EQ(Result.m_lOper[0].m_State, 1);
	EXPECT_EQ(Result.m_lOper[0].m_iOperatorID, 3);
	EXPECT_EQ(Result.m_lOper[0].m_Components, XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V);
	// A blended operation carries the operator's ID but not its name; only the copy made for
	// unequal operation counts brings the name along.
	EXPECT_STREQ(Result.m_lOper[0].m_OperatorName, "");
	ASSERT_EQ(Result.m_lOper[0].m_lParams.Len(), 2);
	// 1 + 0.25 x (3 - 1) = 1.5, and for the next parameter 10 + 0.25 x (20 - 10) = 12.5.
	EXPECT_FLOAT_EQ(Result.m_lOper[0].m_lParams[0], 1.5f);
	EXPECT_FLOAT_EQ(Result.m_lOper[0].m_lParams[1], 12.5f);
	ASSERT_EQ(Result.m_lOper[1].m_lParams.Len(), 1);
	EXPECT_EQ(Result.m_lOper[1].m_lParams[0], 5.0f);

	// Different operation counts: the result carries a copy of the first layer's.
	To.m_nOper = 1;
	CXW_SurfaceLayer Copied;
	From.Interpolate(To, 0.25f, Copied);
	ASSERT_EQ(Copied.m_nOper, 2);
	EXPECT_STREQ(Copied.m_lOper[0].m_OperatorName, "WAVE");
	// The unblended 1.0, where the blend above gave 1.5.
	EXPECT_EQ(Copied.m_lOper[0].m_lParams[0], 1.0f);
	EXPECT_EQ(Copied.m_lOper[0].m_iOperatorID, 3);
	EXPECT_EQ(Copied.m_lOper[1].m_lParams[0], 5.0f);

	// A fraction that is not a number weighs 0.
	CXW_SurfaceLayer Black, White, Mixed;
	Black.m_Color = 0;
	Black.Interpolate(White, NaN, Mixed);
	EXPECT_EQ(uint32(Mixed.m_Color), 0u);
}

// Blends two key frames directly, then reaches the same blend through a surface, so both paths
// must agree on colour and friction.
TEST(SurfaceEval, KeyFrameBlend)
{
	CXW_SurfaceKeyFrame From, To, Result;
	From.m_lTextures.SetLen(2);
	To.m_lTextures.SetLen(1);
	From.m_lTextures[0].m_Color = 0x00000000;
	To.m_lTextures[0].m_Color = 0xFFFFFFFF;
	From.m_lTextures[1].m_Color = 0x11223344;
	From.m_FogMaskTextureID = 4;
	To.m_FogMaskTextureID = 5;
	From.m_MaterialType = 6;
	To.m_MaterialType = 7;
	From.m_PolygonOffsetScale = 1.0f;
	To.m_PolygonOffsetScale = 3.0f;
	From.m_PolygonOffsetUnits = -2.0f;
	To.m_PolygonOffsetUnits = 2.0f;
	From.m_Friction = 0.0f;
	To.m_Friction = 1.0f;
	From.m_Elasticy = 1.0f;
	To.m_Elasticy = 0.0f;
	for (int i = 0; i < 4; i++)
	{
		// The integers differ by 10 and the floats by 4. At fraction 0.5 the integers must stay
		// those of the first key frame, while the floats land on i + 2.
		From.m_User[i] = i;
		To.m_User[i] = 10 + i;
		From.m_UserF[i] = fp32(i);
		To.m_UserF[i] = fp32(i + 4);
	}
	From.Interpolate(&To, 0.5f, &Result);

	// The number of layers follows the first key frame, not the shorter second one.
	ASSERT_EQ(Result.m_lTextures.Len(), 2);
	EXPECT_EQ(uint32(Result.m_lTextures[0].m_Color), 0x7F7F7F7Fu);
	// The next key frame has no second layer: the second layer blends toward itself.
	EXPECT_EQ(uint32(Result.m_lTextures[1].m_Color), 0x11223344u);
	EXPECT_EQ(Result.m_FogMaskTextureID, 4);
	EXPECT_EQ(Result.m_MaterialType, 6);
	EXPECT_FLOAT_EQ(Result.m_PolygonOffsetScale, 2.0f);
	EXPECT_FLOAT_EQ(Result.m_PolygonOffsetUnits, 0.0f);
	EXPECT_FLOAT_EQ(Result.m_Friction, 0.5f);
	EXPECT_FLOAT_EQ(Result.m_Elasticy, 0.5f);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(Result.m_User[i], i);
		EXPECT_FLOAT_EQ(Result.m_UserF[i], fp32(i + 2));
	}

	// A surface evaluates through its sequence, blending the layers of neighbours.
	CXW_Surface Surf;
	Surf.SetNumSequences(1);
	Surf.m_lspSequences[0]->SetNumKeyFrames(2);
	Surf.m_lspSequences[0]->m_lspKeys[0]->Inherit(From);
	Surf.m_lspSequences[0]->m_lspKeys[1]->Inherit(To);
	// Set after Inherit, so the value holds whatever Inherit copies. With 0.2 for the first key
	// frame, time 0.1 is exactly halfway.
	Surf.m_lspSequences[0]->m_lspKeys[0]->SetDuration(0.2f);
	// Has to follow the change of duration, because the sequence's times are derived from the
	// durations.
	Surf.m_lspSequences[0]->UpdateTimes();
	CXW_SurfaceKeyFrame Scratch;
	CXW_SurfaceKeyFrame* pKey = Surf.GetFrame(0, 0.1f, &Scratch);
	ASSERT_EQ(pKey, &Scratch);
	EXPECT_EQ(uint32(Scratch.m_lTextures[0].m_Color), 0x7F7F7F7Fu);
	EXPECT_FLOAT_EQ(Scratch.m_Friction, 0.5f);
}
