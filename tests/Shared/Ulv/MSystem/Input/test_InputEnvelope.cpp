// Force-feedback envelopes: the curve, instances and pad lists over a frozen clock,
// the reader and the context's envelope operations.
#include "Input/MInput.h"
#include "MFile.h"
#include "TestSupport.h"
#include "test_InputSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace NInputTest;
using NTestSupport::MessageOf;
using NTestSupport::WriteFile;

namespace
{
// Points are handed to AddPoint in the order given, as time and force pairs, so a test can feed
// negative or unsorted times on purpose.
TPtr<CInputEnvelope> MakeEnvelope(const char* _pName, std::initializer_list<std::pair<fp32, fp32>> _lPoints)
{
	TPtr<CInputEnvelope> spEnvelope = new CInputEnvelope;
	spEnvelope->Create(CStr(_pName));
	for (const auto& Point : _lPoints)
		spEnvelope->AddPoint(Point.first, Point.second);
	return spEnvelope;
}

// Each envelope carries something the reader must pass over: Hit ends with a NOTE entry, and Buzz
// starts with a point at time -1. SOUND stands between the two, so reading has to go on after an
// unknown entry at the top level as well.
const char* const g_pRumbleText =
	R"(*ENVELOPE Hit
{
	*POINT
	{
		*TIME 0.5
		*FORCE 1.0
	}
	*POINT
	{
		*TIME 1.0
		*FORCE 0.0
	}
	*NOTE ignored
}
*SOUND Boom
*ENVELOPE Buzz
{
	*POINT
	{
		*TIME -1
		*FORCE 0.3
	}
	*POINT
	{
		*TIME 0
		*FORCE 0.8
	}
	*POINT
	{
		*TIME 2
		*FORCE 0.8
	}
}
)";

} // namespace

TEST(InputEnvelope, CurveValues)
{
	TPtr<CInputEnvelope> spRamp = MakeEnvelope("Ramp", {{0.5f, 1.0f}, {1.0f, 0.0f}});
	TPtr<CInputEnvelope> spFlat = MakeEnvelope("Flat", {{0.0f, 0.6f}, {1.0f, 0.2f}});
	TPtr<CInputEnvelope> spSingle = MakeEnvelope("Single", {{0.4f, 0.9f}});
	TPtr<CInputEnvelope> spEmpty = MakeEnvelope("Empty", {});
	struct CCase
	{
		CInputEnvelope* m_pEnvelope;
		fp32 m_t;
		fp32 m_Force;
	};
	// Before its first point a curve climbs in a straight line from zero at time 0: Ramp at 0.125
	// gives 0.125 / 0.5 * 1.0 = 0.25, and Single at 0.2 gives 0.2 / 0.4 * 0.9 = 0.45. Between
	// points it interpolates, so Flat at 0.5 is halfway from 0.6 to 0.2. From the last point's
	// time on the force is zero, which is why Single gives 0 at 0.4 and not 0.9.
	const CCase lCases[] = {
		{spRamp, 0.125f, 0.25f}, {spRamp, 0.5f, 1.0f}, {spRamp, 0.75f, 0.5f}, {spRamp, 1.0f, 0.0f},
		{spRamp, 5.0f, 0.0f}, {spRamp, -0.1f, 0.0f},
		{spFlat, 0.0f, 0.6f}, {spFlat, 0.5f, 0.4f},
		{spSingle, 0.2f, 0.45f}, {spSingle, 0.4f, 0.0f}, {spSingle, 3.0f, 0.0f},
		{spEmpty, 0.0f, 0.0f},
	};
	for (const CCase& Case : lCases)
		EXPECT_NEAR(Case.m_pEnvelope->GetFeedbackForce(Case.m_t), Case.m_Force, 1e-6) << Case.m_pEnvelope->m_Name.Str() << " at " << Case.m_t;
	EXPECT_EQ(spRamp->GetDuration(), 1.0f);
	EXPECT_EQ(spEmpty->GetDuration(), 0.0f);

	// A negative time is ignored; points out of order never divide by zero.
	TPtr<CInputEnvelope> spOdd = MakeEnvelope("Odd", {{-1.0f, 1.0f}, {0.5f, 0.5f}, {0.5f, 0.7f}, {0.2f, 0.1f}, {0.9f, 0.3f}});
	// Five points go in and the one at -1 is dropped. The two points at 0.5 stay, leaving a
	// segment of zero length, and the step back to 0.2 leaves one of negative length.
	EXPECT_EQ(spOdd->m_lspPoints.Len(), 4);
	EXPECT_EQ(spOdd->GetDuration(), 0.9f);
	for (fp32 t = 0.0f; t < 1.0f; t += 0.05f)
	{
		fp32 Force = spOdd->GetFeedbackForce(t);
		// NaN is the one value that does not equal itself, so this comparison fails if a segment
		// divided zero by zero.
		EXPECT_TRUE(Force == Force) << t;
	}
}

TEST(InputEnvelope, InstancesSumClampAndFinish)
{
	// Append stamps an instance with the current time, so the clock has to be frozen before the
	// first one is added. At a million seconds a 32-bit float moves in steps of 0.0625 and could
	// not tell 0.4999 from 0.5 after the start; the times must stay in double precision.
	CFrozenTime Clock(1000000.0);
	TPtr<CInputEnvelope> spStrong = MakeEnvelope("Strong", {{0.0f, 0.8f}, {0.5f, 0.8f}});
	CInputEnvelopeInstanceList List;
	TPtr<CInputEnvelopeInstance> spFirst = List.Append(spStrong);
	List.Append(spStrong);
	EXPECT_EQ(List.Len(), 2);
	EXPECT_EQ(spFirst->m_StartTime, 1000000.0);
	// Two instances at 0.8 add up to 1.6, which is limited to 1.
	EXPECT_FLOAT_EQ(List.GetFeedbackForce(1000000.0), 1.0f);

	// Just below the duration both still play; at the duration the update drops them.
	List.Update(1000000.0 + 0.4999);
	EXPECT_EQ(List.Len(), 2);
	EXPECT_TRUE(spFirst->IsActive(1000000.0 + 0.4999));
	List.Update(1000000.0 + 0.5);
	EXPECT_EQ(List.Len(), 0);
	// The caller's reference outlives the removal.
	EXPECT_FALSE(spFirst->IsActive(1000000.5));

	List.Append(spStrong);
	List.Append(spStrong);
	TPtr<CInputEnvelopeInstance> spLast = List.Append(spStrong);
	// Set replaces whatever is playing: the three instances go and one new one takes their place,
	// so spLast is now a stranger to the list.
	List.Set(spStrong);
	EXPECT_EQ(List.Len(), 1);
	List.Remove(spLast); // not in the list any more
	EXPECT_EQ(List.Len(), 1);
	List.Remove(List.m_lspInstances[0]);
	EXPECT_EQ(List.Len(), 0);
	EXPECT_EQ(List.GetFeedbackForce(1000000.0), 0.0f);
	// A null envelope yields a null instance instead of an entry that later updates would have to
	// follow.
	EXPECT_FALSE(List.Append(nullptr));
}

TEST(InputEnvelope, PerPadCollection)
{
	CFrozenTime Clock(50.0);
	TPtr<CInputEnvelope> spHalf = MakeEnvelope("Half", {{0.0f, 0.5f}, {1.0f, 0.5f}});
	CPlayerInputEnvelopeInstanceList Pads;
	Pads.Create();
	// Pads 0 to 3 exist. Adding or setting outside that range returns null, and asking for the
	// force of such a pad gives zero.
	EXPECT_TRUE(Pads.Append(2, spHalf));
	EXPECT_FALSE(Pads.Append(4, spHalf));
	EXPECT_FALSE(Pads.Set(-1, spHalf));
	EXPECT_FLOAT_EQ(Pads.GetFeedbackForce(2, 50.0), 0.5f);
	EXPECT_EQ(Pads.GetFeedbackForce(1, 50.0), 0.0f);
	EXPECT_EQ(Pads.GetFeedbackForce(9, 50.0), 0.0f);
	// The half-strength envelope lasts 1.0 and started at 50, so at 51 it has just ended.
	Pads.Update(51.0);
	EXPECT_EQ(Pads.GetPad(2)->Len(), 0);
	Pads.Append(0, spHalf);
	Pads.Append(3, spHalf);
	Pads.Clear(0);
	EXPECT_EQ(Pads.GetPad(0)->Len(), 0);
	EXPECT_EQ(Pads.GetPad(3)->Len(), 1);
	Pads.ClearAll();
	EXPECT_EQ(Pads.GetPad(3)->Len(), 0);
}

TEST(InputEnvelope, ReaderBuildsEnvelopesAndSkipsUnknownEntries)
{
	CInputEnv Env;
	NTestSupport::CTempFolder Tmp;
	std::string Path = Tmp.File("RumbleEnvelopes.xrg");
	WriteFile(Path, g_pRumbleText);
	CInputEnvelopeList lEnvelopes;
	MInput_ReadEnvelopeFile(CStr(Path.c_str()), lEnvelopes);
	ASSERT_EQ(lEnvelopes.Len(), 2);
	EXPECT_EQ(lEnvelopes[0]->m_Name, CStr("Hit"));
	EXPECT_EQ(lEnvelopes[0]->m_lspPoints.Len(), 2);
	EXPECT_EQ(lEnvelopes[1]->m_Name, CStr("Buzz"));
	EXPECT_EQ(lEnvelopes[1]->m_lspPoints.Len(), 2); // the negative TIME is ignored
	// Had the point at -1 been kept, the curve would not start at the point at time 0, whose force
	// is expected here.
	EXPECT_FLOAT_EQ(lEnvelopes[1]->GetFeedbackForce(0.0f), 0.8f);
	EXPECT_TRUE(Env.Logged("Unknown ENVELOPE registry entry 'NOTE', skipping."));
	EXPECT_TRUE(Env.Logged("Unknown ENVELOPE registry entry 'SOUND', skipping."));
	// The lookup returns the list's own object and compares names with regard to case.
	EXPECT_EQ(MInput_FindEnvelope(lEnvelopes, CStr("Buzz")), lEnvelopes[1].Get());
	EXPECT_EQ(MInput_FindEnvelope(lEnvelopes, CStr("buzz")), nullptr);

	// A missing file empties the list.
	MInput_ReadEnvelopeFile(CStr(Tmp.File("None.xrg").c_str()), lEnvelopes);
	EXPECT_EQ(lEnvelopes.Len(), 0);
}

TEST(InputEnvelope, EveryTruncationLoadsOrFailsCleanly)
{
	CInputEnv Env;
	NTestSupport::CTempFolder Tmp;
	std::string Path = Tmp.File("Cut.xrg");
	size_t Len = strlen(g_pRumbleText);
	// The loop includes both ends: n = 0 writes an empty file and n = Len the whole text.
	for (size_t n = 0; n <= Len; n++)
	{
		WriteFile(Path, std::string(g_pRumbleText, n));
		CInputEnvelopeList lEnvelopes;
		try
		{
			MInput_ReadEnvelopeFile(CStr(Path.c_str()), lEnvelopes);
		}
		catch (CCException&)
		{
			// A CCException is an accepted outcome for a cut file; an exception of another type
			// would escape and fail the test.
			continue;
		}
		// A cut text can never produce more than the full one lists: two envelopes, with at most
		// three points in one of them.
		EXPECT_LE(lEnvelopes.Len(), 2) << n;
		for (int i = 0; i < lEnvelopes.Len(); i++)
			EXPECT_LE(lEnvelopes[i]->m_lspPoints.Len(), 3) << n;
	}
}

TEST(InputEnvelope, ContextReadsGamePathAndStartsByPad)
{
	CFrozenTime Clock(10.0);
	CInputEnv Env;
	NTestSupport::CTempFolder Tmp;
	Env.m_pSystem->m_ExePath = CStr((Tmp.m_Path + "/").c_str());
	// The setting holds several folders separated by semicolons, and the first one is used. The
	// path and the file must be in place before Create, which loads the envelopes.
	Env.m_pSystem->m_spEnv->SetKey("DEFAULTGAMEPATH", CStr("Game\\;Other\\"));
	WriteFile(Tmp.File("Game/Feedback/RumbleEnvelopes.xrg"), g_pRumbleText);
	EXPECT_EQ(CInputContextCore::GetEnvelopeFileName(Env.m_pSystem), CStr((Tmp.m_Path + "/Game\\Feedback\\RumbleEnvelopes.xrg").c_str()));

	TPtr<CInputContextCore> spInput = new CInputContextCore;
	spInput->Create(nullptr);
	ASSERT_EQ(spInput->m_lspEnvelopes.Len(), 2);

	CStr Hit("Hit"), Wrong("hit"), Buzz("Buzz");
	// No pad is active yet.
	EXPECT_FALSE(spInput->AppendEnvelope(0, Hit));
	spInput->DownKey(144, 0, 0.0, 1, 0, 0); // physical pad 1 presses a button
	// Player 0 is now served by physical pad 1, so the calls below name 0 while the instances
	// appear under pad 1.
	spInput->SetGamepadMapping(1, 0);
	EXPECT_FALSE(spInput->AppendEnvelope(0, Wrong));
	TPtr<CInputEnvelopeInstance> spHit = spInput->AppendEnvelope(0, Hit);
	ASSERT_TRUE(spHit);
	spInput->AppendEnvelope(0, Buzz);
	spInput->AppendEnvelope(0, Buzz);
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 3);
	// At time 10 nothing has elapsed: Hit still gives 0 and each Buzz 0.8, so the sum of 1.6 is
	// limited to 1.
	EXPECT_FLOAT_EQ(spInput->m_spPadEnvelopes->GetFeedbackForce(1, 10.0), 1.0f);
	spInput->RemoveEnvelope(0, spHit);
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 2);
	EXPECT_TRUE(spInput->SetEnvelope(0, Hit));
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 1);

	// Update drops what has finished.
	Clock.Set(11.0);
	spInput->Update();
	// Hit started at 10 and lasts 1.0, so it is over at 11.
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 0);
	spInput->AppendEnvelope(0, Buzz);
	spInput->FlushEnvelopes(0);
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 0);
	spInput->AppendEnvelope(0, Buzz);
	spInput->FlushEnvelopes();
	EXPECT_EQ(spInput->m_spPadEnvelopes->GetPad(1)->Len(), 0);
}
