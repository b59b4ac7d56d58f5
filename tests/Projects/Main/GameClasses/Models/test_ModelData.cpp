// The per-object instances of the particle models: CModelData and CModelHistory2 as
// an owner creates, refreshes and duplicates them.
#include "FxFrame.h"
#include "ModelHistory.h"

#include <gtest/gtest.h>

using namespace NFxFrame;

namespace
{
// A model that is not a custom model.
class CPlainModel : public CXR_Model
{
public:
	// Draws nothing; the tests need this class only for its type.
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
	}
};

// A custom model whose time hook doubles the time and moves the matrix up by 1.
class CHookModel : public CXR_Model_Custom
{
public:
	void AdjustTransform(CMat4Dfp32& _Mat, fp32& _Time) override
	{
		// Both changes are easy to recognise in a stored sample, so a test can tell that the hook
		// ran.
		_Time *= 2.0f;
		_Mat.k[3][2] += 1.0f;
	}
};

CMat4Dfp32 At(fp32 _x, fp32 _y = 0.0f)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = _x;
	M.k[3][1] = _y;
	return M;
}

// A matrix that lives to the end of the full expression.
const CMat4Dfp32* Ptr(const CMat4Dfp32& _M)
{
	// The pointer dangles once the statement ends, so pass the call straight on as an argument and
	// never store its result.
	return &_M;
}

std::vector<fp32> Times(const CModelHistory2& _H)
{
	std::vector<fp32> l;
	// Walks from the oldest entry to the newest. Wrap brings indices below zero back into the
	// ring, and an empty history gives an empty list.
	for (int n = _H.m_nEntries - 1; n >= 0; n--)
		l.push_back(_H.m_lEntries[_H.Wrap(_H.m_iNewest - n)].m_Time);
	return l;
}

class CModelDataTest : public ::testing::Test
{
protected:
	CFxFrame m_Frame;
	TPtr<CReferenceCount> m_spOwner{new CWObject_CoreData};
	// A void pointer may only be cast back to the type it was made from, so the owner is passed as
	// exactly CReferenceCount*.
	void* Owner() { return static_cast<CReferenceCount*>(m_spOwner.Get()); }
};
} // namespace

TEST_F(CModelDataTest, CreateKeepsOnlyCustomModelsAndReportsTheRest)
{
	TPtr<CHookModel> spCustom = new CHookModel;
	TPtr<CPlainModel> spPlain = new CPlainModel;
	const std::string Message = "Create() - Invalid CustomModel!";
	// The plain instance and the history must follow the same rules, so each runs through the same
	// sequence.
	for (bool bHistory : {false, true})
	{
		TPtr<CModelData> sp = bHistory ? TPtr<CModelData>(new CModelHistory2) : TPtr<CModelData>(new CModelData);
		EXPECT_EQ(sp->m_pModel, nullptr);
		EXPECT_EQ(sp->m_bHasData, 0);
		EXPECT_EQ(sp->m_Flag, 0);
		// Cleared on each pass, so the count below covers one instance only.
		m_Frame.m_lConsole.clear();
		sp->Create(spCustom, nullptr, nullptr);
		EXPECT_EQ(sp->m_pModel, spCustom.Get());
		sp->Create(nullptr, nullptr, nullptr); // keeps the model it has, silently
		EXPECT_EQ(sp->m_pModel, spCustom.Get());
		EXPECT_TRUE(m_Frame.m_lConsole.empty());
		sp->Create(spPlain, nullptr, nullptr);
		// A model of the wrong kind does not leave the earlier one in place: the pointer is reset.
		EXPECT_EQ(sp->m_pModel, nullptr);
		// Null again, but now there is no model to keep, so this reports too and makes the second
		// message.
		sp->Create(nullptr, nullptr, nullptr);
		EXPECT_EQ(std::count(m_Frame.m_lConsole.begin(), m_Frame.m_lConsole.end(), Message), 2) << bHistory;
	}
	EXPECT_FALSE(CModelData().NeedRefresh(nullptr, nullptr, nullptr));
	EXPECT_TRUE(CModelHistory2().NeedRefresh(nullptr, nullptr, nullptr));
}

TEST_F(CModelDataTest, RefreshActsOnlyForAWorldObjectWithTheFlagSet)
{
	// Reference counted, but no world object: an owner of the wrong type.
	TPtr<CReferenceCount> spNotAnObject = new CModelData;
	const CMat4Dfp32 M = At(10.0f, 4.0f);
	for (bool bHistory : {false, true})
	{
		TPtr<CModelData> sp = bHistory ? TPtr<CModelData>(new CModelHistory2) : TPtr<CModelData>(new CModelData);
		// Each of these three calls breaks one condition: the owner's type, the refresh flag, then
		// the matrix.
		sp->OnRefresh(spNotAnObject.Get(), nullptr, 20, &M, 1, 0);
		sp->OnRefresh(Owner(), nullptr, 20, &M, 0, 0);
		sp->OnRefresh(Owner(), nullptr, 20, nullptr, 1, 0);
		EXPECT_EQ(sp->m_bHasData, 0) << bHistory;
		if (bHistory)
		{
			EXPECT_EQ(static_cast<CModelHistory2*>(sp.Get())->m_nEntries, 0);
		}
		sp->OnRefresh(Owner(), nullptr, 20, &M, 1, 0);
		EXPECT_EQ(sp->m_bHasData, 1) << bHistory;
		// The stored matrix is the inverse of the owner's, so the translation (10, 4) comes back
		// negated.
		EXPECT_FLOAT_EQ(sp->m_InvMatrix.k[3][0], -10.0f);
		EXPECT_FLOAT_EQ(sp->m_InvMatrix.k[3][1], -4.0f);
	}
}

TEST_F(CModelDataTest, AFirstRefreshReachesBackToTimeZeroThroughTheModelsTimeHook)
{
	CModelHistory2 H(0.2f, 1.0f, false);
	// Tick 100 is stored as 5.0 s, so a tick is 0.05 s here.
	H.OnRefresh(Owner(), nullptr, 100, Ptr(At(3.0f)), 1, 9);
	ASSERT_EQ(H.m_nEntries, 2);
	EXPECT_EQ(Times(H), (std::vector<fp32>{0.0f, 5.0f}));
	// The entry made up for time 0 repeats the first sample's pose, so the object appears to have
	// stood still until then.
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Pos, H.m_lEntries[H.m_iNewest].m_Pos);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_UserValue, 9);

	TPtr<CHookModel> spModel = new CHookModel;
	CModelHistory2 Hooked(0.2f, 1.0f, false);
	Hooked.Create(spModel, nullptr, nullptr);
	// Tick 10 is 0.5 s, which the hook doubles to 1.0; the entry at time 0 stays at 0.
	Hooked.OnRefresh(Owner(), nullptr, 10, Ptr(At(3.0f)), 1, 0);
	EXPECT_EQ(Times(Hooked), (std::vector<fp32>{0.0f, 1.0f}));
	EXPECT_FLOAT_EQ(Hooked.m_lEntries[Hooked.m_iNewest].m_Pos.z, 1.0f);
}

TEST_F(CModelDataTest, TimeRunningBackClearsTheHistoryOnlyPastAFifthOfASecond)
{
	CModelHistory2 H(0.2f, 1.0f, false);
	H.AddEntry(At(1), 1.0f, 0, true);
	H.AddEntry(At(2), 1.5f, 0, true);
	H.AddEntry(At(3), 2.0f, 0, true);
	// Each later sample is over a step past the entry before the newest. The newest is then
	// restamped with the new time and left behind, and a new entry follows: 1.0 became 1.5, then
	// 1.5 became 2.0.
	ASSERT_EQ(Times(H), (std::vector<fp32>{0.0f, 1.5f, 2.0f, 2.0f}));
	H.AddEntry(At(4), 1.9f, 0, true); // 0.1 s back: overwrites the newest sample
	EXPECT_EQ(Times(H), (std::vector<fp32>{0.0f, 1.5f, 2.0f, 1.9f}));
	H.AddEntry(At(5), 1.6f, 0, true); // 0.3 s back: cleared and seeded again
	EXPECT_EQ(Times(H), (std::vector<fp32>{0.0f, 1.6f}));
	// The cleared history is seeded from the new sample, so even its entry at time 0 has the new
	// position.
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Pos.x, 5.0f);
}

TEST_F(CModelDataTest, TheStepDecidesBetweenANewSampleAndAnOverwrite)
{
	CModelHistory2 H(0.2f, 1.0f, false);
	H.OnRefresh(Owner(), nullptr, 19, Ptr(At(0)), 1, 0); // 0.95 s: samples at 0.0 and 0.95
	ASSERT_EQ(Times(H), (std::vector<fp32>{0.0f, 0.95f}));
	const struct
	{
		// The step is measured from the entry before the newest, not from the newest. At 1.05 and
		// 1.10 that entry is at 1.00, less than 0.2 away, so the newest is overwritten. At 1.25
		// the distance is 0.25 and an entry is added, although the last sample is only 0.15 old.
		int Tick;
		std::vector<fp32> Expect;
	} lSteps[] = {
		{20, {0.0f, 1.0f, 1.0f}},   // the 0.95 sample stays, stamped 1.00
		{21, {0.0f, 1.0f, 1.05f}},
		{22, {0.0f, 1.0f, 1.1f}},
		{25, {0.0f, 1.0f, 1.25f, 1.25f}},
	};
	for (const auto& s : lSteps)
	{
		H.OnRefresh(Owner(), nullptr, s.Tick, Ptr(At(fp32(s.Tick))), 1, 0);
		const std::vector<fp32> Got = Times(H);
		ASSERT_EQ(Got.size(), s.Expect.size()) << s.Tick;
		for (size_t i = 0; i < Got.size(); i++)
			EXPECT_FLOAT_EQ(Got[i], s.Expect[i]) << s.Tick << " " << i;
	}
	// The entries are at 0, 1.0, 1.25 and 1.25, so the last one not after 1.2 is two before the
	// newest; a time past the newest has no entry.
	EXPECT_EQ(H.FindEntry(1.2f), H.Wrap(H.m_iNewest - 2));
	EXPECT_EQ(H.FindEntry(1.3f), -1);

	// 40 additions a step apart and more: the ring keeps the newest 32.
	CModelHistory2 Full(0.2f, 1.0f, false);
	// Samples 0.25 apart exceed the step of 0.2, so they keep adding entries and do not overwrite.
	for (int i = 0; i < 40; i++)
		Full.AddEntry(At(fp32(i)), 0.25f * fp32(i), 0, false);
	EXPECT_EQ(Full.m_nEntries, 32);
	// Adding 32 keeps the left side of % from going negative, where C++ would give a negative
	// remainder.
	EXPECT_EQ(Full.m_iOldest, (Full.m_iNewest - 31 + 32) % 32);
}

TEST_F(CModelDataTest, ADuplicateSamplesLikeItsSourceWithTheStillCountRestarted)
{
	TPtr<CHookModel> spModel = new CHookModel;
	CModelHistory2 H(0.2f, 3.0f, true);
	H.Create(spModel, nullptr, nullptr);
	// 0.3 s between samples is more than the step, so the ring gets new entries for the queries
	// below.
	for (int i = 0; i < 6; i++)
		H.AddEntry(At(fp32(i)), 0.3f * fp32(i), i, false);
	for (int i = 6; i < 12; i++)
		H.AddEntry(At(5.0f), 0.3f * fp32(i), i, false); // standing still
	// Without a count above zero in the source, the zero in the duplicate would prove nothing.
	ASSERT_GT(H.m_nUnchanged, 0);
	TPtr<CXR_ModelInstance> spDup = H.Duplicate();
	CModelHistory2* pDup = dynamic_cast<CModelHistory2*>(spDup.Get());
	ASSERT_NE(pDup, nullptr);
	EXPECT_EQ(pDup->m_nUnchanged, 0);
	// -1 is no slot of the ring, so the duplicate starts its tracking of unchanged entries afresh.
	EXPECT_EQ(pDup->m_iLastNewest, -1);
	EXPECT_EQ(pDup->m_pModel, spModel.Get());
	EXPECT_EQ(pDup->m_SecondValue, 3.0f);
	EXPECT_EQ(pDup->m_bGrowOnly, 1); // copied from the source
	for (fp32 t = 0.0f; t <= 3.3f; t += 0.1f)
	{
		CMat4Dfp32 a, b;
		CVec3Dfp32 va, vb;
		const bool bA = H.GetMatrixVelocity(t, a, va);
		// Both must answer or refuse alike; the outputs are compared only where they were filled.
		ASSERT_EQ(bA, pDup->GetMatrixVelocity(t, b, vb)) << t;
		if (bA)
		{
			EXPECT_EQ(a.GetRow(3), b.GetRow(3)) << t;
		}
		// Equal starting values keep the comparison below valid when both refuse.
		int32 ua = -1, ub = -1;
		EXPECT_EQ(H.GetUserValue(t, ua), pDup->GetUserValue(t, ub));
		EXPECT_EQ(ua, ub) << t;
	}

	CModelData D;
	D.Create(spModel, nullptr, nullptr);
	D.OnRefresh(Owner(), nullptr, 3, Ptr(At(7.0f)), 1, 0);
	TPtr<CXR_ModelInstance> spDupD = D.Duplicate();
	const CModelData* pD = dynamic_cast<const CModelData*>(spDupD.Get());
	ASSERT_NE(pD, nullptr);
	// The duplicate of a plain instance is a plain instance, not a history.
	EXPECT_EQ(dynamic_cast<const CModelHistory2*>(pD), nullptr);
	EXPECT_EQ(pD->m_pModel, spModel.Get());
	EXPECT_EQ(pD->m_bHasData, 1);
	EXPECT_FLOAT_EQ(pD->m_InvMatrix.k[3][0], -7.0f);
}
