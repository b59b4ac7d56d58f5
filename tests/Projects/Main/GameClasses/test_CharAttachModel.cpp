// The attach model's packed form (golden bytes from the form's table), what a
// receiver keeps and replaces, the scrub, animation events and the item skeleton's
// evaluation.
#include "CharTestSupport.h"
#include "Wrpg/RPGModelTestSupport.h"

#include "TestEngine.h"
#include "TestSupport.h"
#include "XRAnimState.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<uint8> PackOf(const CAutoVar_AttachModel& _M)
{
	std::vector<uint8> lBuf(CAutoVar_AttachModel::MAXPACKED);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	_M.Pack(Cursor, nullptr);
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}

void UnpackInto(CAutoVar_AttachModel& _M, std::vector<uint8> _lBytes, CMapData* _pMapData)
{
	CAutoVarCursor Cursor(_lBytes.data(), _lBytes.data() + _lBytes.size());
	_M.Unpack(Cursor, _pMapData);
	EXPECT_EQ(Cursor.m_pPos, _lBytes.data() + _lBytes.size());
}

// Pack32 at length 1.0 from the form's formula: (v + 1) x 0.5 times the scale.
uint32 PackAngles(fp64 _x, fp64 _y, fp64 _z)
{
	return (uint32(uint64((_x + 1.0) * 0.5 * 4294967296.0)) & 0xFFE00000u) |
		   (uint32(uint64((_y + 1.0) * 0.5 * 2097152.0)) & 0x1FFC00u) | (uint32(uint64((_z + 1.0) * 0.5 * 1024.0)) & 0x3FFu);
}

std::vector<uint8> Word(uint32 _w) { return {uint8(_w), uint8(_w >> 8), uint8(_w >> 16), uint8(_w >> 24)}; }

std::vector<uint8> Cat(std::initializer_list<std::vector<uint8>> _l)
{
	std::vector<uint8> r;
	for (const auto& v : _l)
		r.insert(r.end(), v.begin(), v.end());
	return r;
}

class CharAttachModel : public NCharTest::CharWorld
{
public:
	std::vector<std::string> m_lConsole;
};
} // namespace

TEST(CharAttachModelPack, GoldenBytes)
{
	struct CCase
	{
		const char* m_pName;
		std::function<void(CAutoVar_AttachModel&)> m_fSet;
		std::vector<uint8> m_lBytes;
	};
	const CCase lCases[] = {
		{"empty", [](CAutoVar_AttachModel&) {}, {0x40, 0x00, 0x00, 0x00}},
		{"slot 0 = model 5, attach 3", [](CAutoVar_AttachModel& m) { m.SetModel(0, 5, 3); },
			{0x41, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00}},
		{"slot 1 of model 0 with attach byte 2", [](CAutoVar_AttachModel& m) { m.SetModel(1, 0, 2); },
			{0x42, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
		{"state byte, two slots", [](CAutoVar_AttachModel& m) {
			 m.SetModel(0, 0x102, 1);
			 m.SetModel(5, -2, 9);
			 m.m_State = 7;
		 },
			{0x61, 0x00, 0x02, 0x01, 0x01, 0xFE, 0xFF, 0x09, 0x07, 0x00}},
		{"track and angles", [](CAutoVar_AttachModel& m) { m.SetMainModel(5, 3, 4, CVec3Dfp32(0.25f, 0.0f, 0.0f)); },
			Cat({{0xC1, 0x02, 0x05, 0x00, 0x03, 0x00, 0x04}, Word(PackAngles(0.25, 0.0, 0.0)), {0x00}})},
		{"back track and back angles", [](CAutoVar_AttachModel& m) {
			 m.m_iAttachRotTrack_Back = 6;
			 m.m_AttachAngles_Back = CVec3Dfp32(-0.5f, 0.5f, 0.125f);
		 },
			Cat({{0x40, 0x05, 0x00, 0x06}, Word(PackAngles(-0.5, 0.5, 0.125)), {0x00}})},
		{"entry 0 fading", [](CAutoVar_AttachModel& m) { m.SetAnimEntry(7, 1.5f, 3); },
			{0x40, 0x00, 0x00, 0x55, 0x07, 0x00, 0x00, 0x00, 0xC0, 0x3F}},
		{"entry 1", [](CAutoVar_AttachModel& m) { m.SetAnimEntry(-1, 2.0f, 0); },
			{0x40, 0x00, 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40}},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CAutoVar_AttachModel M;
		c.m_fSet(M);
		EXPECT_EQ(PackOf(M), c.m_lBytes);
		// The receiver reads the bytes back to the same record.
		CAutoVar_AttachModel R;
		UnpackInto(R, c.m_lBytes, nullptr);
		EXPECT_TRUE(R == M);
		EXPECT_EQ(PackOf(R), c.m_lBytes);
	}
}

TEST(CharAttachModelPack, ReceiverKeepsWhatIsNotSent)
{
	CAutoVar_AttachModel R;
	R.SetMainModel(5, 3, 4, CVec3Dfp32(0.25f, 0.5f, 0.0f));
	R.m_iAttachRotTrack_Back = 2;
	CAutoVar_AttachModel S;
	S.SetModel(0, 5, 1);
	UnpackInto(R, PackOf(S), nullptr);
	EXPECT_EQ(R.m_iAttachRotTrack, 4);
	EXPECT_EQ(R.m_iAttachRotTrack_Back, 2);
	EXPECT_EQ(R.m_AttachAngles[1], 0.5f);
	EXPECT_EQ(R.m_iAttachPoint[0], 1);

	// An angle of exactly 1.0 (a full turn) travels as -1.0.
	S.m_AttachAngles = CVec3Dfp32(1.0f, 0.0f, -1.0f);
	EXPECT_EQ(PackAngles(1.0, 0.0, -1.0) & 0xFFE00000u, 0u);
	UnpackInto(R, PackOf(S), nullptr);
	EXPECT_EQ(R.m_AttachAngles[0], -1.0f);
	EXPECT_EQ(R.m_AttachAngles[1], 0.0f);
	EXPECT_EQ(R.m_AttachAngles[2], -1.0f);

	// Reading a fading entry's handle resets its weight.
	R.m_lEntryWeight[0] = 0.7f;
	R.m_lEntryWeight[1] = 0.6f;
	S.SetAnimEntry(3, 0.5f, 3);
	UnpackInto(R, PackOf(S), nullptr);
	EXPECT_EQ(R.m_lEntryWeight[0], 0.0f);
	EXPECT_EQ(R.m_lEntryWeight[1], 0.6f);
	EXPECT_EQ(R.m_liEntryHandle[0], 3);
}

TEST(CharAttachModelPack, EveryTruncationThrowsAndChangesNothing)
{
	CAutoVar_AttachModel S;
	S.SetMainModel(5, 3, 4, CVec3Dfp32(0.25f, 0.5f, 0.0f));
	for (int i = 1; i < CAutoVar_AttachModel::NUMSLOTS; i++)
		S.SetModel(i, 10 + i, i);
	S.m_iAttachRotTrack_Back = 2;
	S.m_AttachAngles_Back = CVec3Dfp32(0.1f, 0.2f, 0.3f);
	S.SetAnimEntry(7, 1.0f, 3);
	S.SetAnimEntry(8, 2.0f, 1);
	const std::vector<uint8> lBytes = PackOf(S);
	EXPECT_EQ(lBytes.size(), size_t(CAutoVar_AttachModel::MAXPACKED));
	CAutoVar_AttachModel R;
	R.SetModel(2, 99, 4);
	R.m_State = 3;
	const std::vector<uint8> lBefore = PackOf(R);
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		CAutoVarCursor Cursor(lCut.data(), lCut.data() + lCut.size());
		EXPECT_THROW(R.Unpack(Cursor, nullptr), CCException) << n;
		ASSERT_EQ(PackOf(R), lBefore) << n;
	}
	// A mask with bits the form does not have is refused.
	std::vector<uint8> lBad = {0x40, 0x08, 0x00, 0x00};
	CAutoVarCursor Cursor(lBad.data(), lBad.data() + lBad.size());
	EXPECT_THROW(R.Unpack(Cursor, nullptr), CCException);
}

TEST_F(CharAttachModel, NewModelIndexReplacesTheInstance)
{
	const int iBox = m_spMapData->GetResourceIndex_Model("Box1");
	const int iBox2 = m_spMapData->GetResourceIndex_Model("Box2");
	ASSERT_GT(iBox, 0);
	CAutoVar_AttachModel S, R;
	S.SetModel(0, iBox, 1);
	R.m_ScrubCurrent = 50.0f;
	R.m_bEventsShow = 0;
	const int nCreated = NWorldTest::CTestInstance::ms_nCreated;
	UnpackInto(R, PackOf(S), m_spMapData);
	ASSERT_NE(R.m_lspModelInstance[0].Get(), nullptr);
	EXPECT_EQ(NWorldTest::CTestInstance::ms_nCreated, nCreated + 1);
	EXPECT_EQ(R.m_ScrubCurrent, 0.0f);
	EXPECT_EQ(R.m_bEventsShow, 1);
	EXPECT_EQ(R.m_EventCursor, -1.0f);
	// The same index keeps the instance.
	// Held, so that a new instance cannot take the first one's memory.
	const TPtr<CXR_ModelInstance> spFirst = R.m_lspModelInstance[0];
	CXR_ModelInstance* pFirst = spFirst;
	UnpackInto(R, PackOf(S), m_spMapData);
	EXPECT_EQ(R.m_lspModelInstance[0].Get(), pFirst);
	// A new index: a new instance of the new model.
	S.SetModel(0, iBox2, 1);
	UnpackInto(R, PackOf(S), m_spMapData);
	EXPECT_NE(R.m_lspModelInstance[0].Get(), pFirst);
	EXPECT_NE(R.m_lspModelInstance[0].Get(), nullptr);
	// A model the map data lacks: no instance.
	S.SetModel(0, 4000, 1);
	UnpackInto(R, PackOf(S), m_spMapData);
	EXPECT_EQ(R.m_lspModelInstance[0].Get(), nullptr);
	// An absent slot: index 0, attach 0, no instance.
	R.SetModel(3, iBox, 2);
	R.m_lspModelInstance[3] = new NWorldTest::CTestInstance;
	UnpackInto(R, PackOf(S), m_spMapData);
	EXPECT_EQ(R.m_iModel[3], 0);
	EXPECT_EQ(R.m_iAttachPoint[3], 0);
	EXPECT_EQ(R.m_lspModelInstance[3].Get(), nullptr);
}

TEST(CharAttachModelScrub, TargetsAndTicks)
{
	struct CCase
	{
		fp32 m_Current, m_Target, m_Duration;
		int m_nTicks;
		fp32 m_Expect;
	};
	const CCase lCases[] = {
		{0.0f, 100.0f, 0.0f, 1, 99.999f},   // duration 0: there in one tick (just short of it)
		{80.0f, 10.0f, 0.0f, 1, 10.0f},     // downward: exactly there
		{0.0f, 100.0f, 1.0f, 1, 5.0f},      // 100 / 20 per tick
		{0.0f, 100.0f, 1.0f, 30, 99.999f},  // stops at the target
		{50.0f, 20.0f, 0.5f, 2, 30.0f},     // -10 per tick
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Target);
		CAutoVar_AttachModel M;
		M.m_ScrubCurrent = c.m_Current;
		M.SetScrubTarget(c.m_Target, c.m_Duration);
		for (int i = 0; i < c.m_nTicks; i++)
			M.AdvanceScrub();
		EXPECT_NEAR(M.m_ScrubCurrent, c.m_Expect, 0.0001f);
	}
}

TEST_F(CharAttachModel, AnimEvents)
{
	using NCharTest::CEvent;
	// 0.1: hide (kind 2); 0.3: scrub of hand 0 (kind 3) to 60 over 1 s, second field
	// 5; 0.5: show value 4 (kind 10).
	TPtr<CXR_Anim_Sequence> spSeq =
		NCharTest::MakeSequence(1.0f, {{0.1f, 2, 0, 0, 0}, {0.3f, 3, 60, 1, 5}, {0.5f, 10, 4, 0, 0}});
	CAutoVar_AttachModel M;
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.5f), -1); // no model
	M.SetModel(0, 5, 0);
	for (int i = 0; i < 6; i++)
		M.m_ShowValue[i] = 1;
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.2f), -1);
	EXPECT_EQ(M.m_ShowValue[3], 0);
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.6f), 5);
	EXPECT_EQ(M.m_ShowValue[5], 4);
	EXPECT_NEAR(M.m_ScrubRate, 5.0f, 0.0001f);
	EXPECT_NEAR(M.m_ScrubTarget, 59.999f, 0.0001f);
	// Nothing new until time goes back more than 0.3 s: then from the beginning.
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.65f), -1);
	M.m_ShowValue[0] = 9;
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.4f), -1); // 0.25 s back: no restart
	EXPECT_EQ(M.m_ShowValue[0], 9);
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.2f), -1); // 0.2 back from 0.4: no restart either
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.6f), -1);
	EXPECT_EQ(M.OnAnimEvents(0, spSeq, 1, 0.25f), -1); // 0.35 s back: from the start
	EXPECT_EQ(M.m_ShowValue[0], 0);
	// The other hand's scrub event is not its own; with events hidden the show values
	// stay.
	CAutoVar_AttachModel H;
	H.SetModel(0, 5, 0);
	H.m_bEventsShow = 0;
	EXPECT_EQ(H.OnAnimEvents(1, spSeq, 2, 0.6f), 5);
	EXPECT_EQ(H.m_ScrubRate, 0.0f);
	EXPECT_EQ(H.m_ShowValue[0], 0);
	// Replay: the ticks up to the time, scrub advanced each tick.
	H.m_bEventsShow = 0;
	H.Replay(0, spSeq, 1.0f);
	EXPECT_EQ(H.m_bEventsShow, 1);
	EXPECT_EQ(H.m_ShowValue[2], 4);
	EXPECT_NEAR(H.m_ScrubCurrent, 59.999f, 0.0001f); // 5 a tick from 0.35 s on: there by 0.95 s
}

TEST_F(CharAttachModel, SkeletonAnimation)
{
	CAutoVar_AttachModel M;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CXR_AnimStateRec State;
	EXPECT_EQ(ConsoleOf([&] { EXPECT_FALSE(M.DoSkelAnim(nullptr, &Mat, m_spServer, 0.0f)); }),
		(std::vector<std::string>{"CAutoVar_AttachModel::DoSkelAnim() - Invalid data pointer (pAnimState == NULL)."}));
	EXPECT_EQ(ConsoleOf([&] { EXPECT_FALSE(M.DoSkelAnim(&State, nullptr, m_spServer, 0.0f)); }),
		(std::vector<std::string>{"CAutoVar_AttachModel::DoSkelAnim() - Invalid data pointer (pMatrix == NULL)."}));
	EXPECT_FALSE(M.DoSkelAnim(&State, &Mat, m_spServer, 0.0f)); // no model

	// An item model with a skeleton of one node.
	const int iModel = m_spMapData->GetResourceIndex_Model("SkelItem");
	auto* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(m_spMapData->m_lspResources[iModel].Get());
	ASSERT_NE(pRc, nullptr);
	TPtr<CSkeletonModel> spModel = new CSkeletonModel;
	spModel->m_spSkeleton = NRPGModelTest::SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 0.0f)});
	pRc->m_spModel = spModel.Get();
	M.SetModel(0, iModel, 0);
	GameSequences()[7] = NCharTest::MakeSequence(1.0f);
	GameSequences()[8] = NCharTest::MakeSequence(0.5f);

	// Entry 0 plays (handle 7 from 0 s); entry 1 (handle 8, no fade) ended at 0.5 s:
	// it takes 1 - S = 1 and adds no layer; entry 0 then takes 0.
	M.SetAnimEntry(8, 0.0f, 0); // entry 1
	M.SetAnimEntry(7, 0.0f, 2); // entry 0
	ASSERT_TRUE(M.DoSkelAnim(&State, &Mat, m_spServer, 0.8f));
	EXPECT_EQ(M.m_lEntryWeight[1], 1.0f);
	EXPECT_EQ(M.m_lEntryWeight[0], 0.0f);
	EXPECT_EQ(State.m_pSkeletonInst, M.m_spSkeletonInstance.Get());
	ASSERT_NE(M.m_spSkeletonInstance.Get(), nullptr);
	EXPECT_EQ(M.m_spSkeletonInstance->m_nBoneTransform, spModel->m_spSkeleton->m_lNodes.Len());

	// After both have ended (entry 0 without fade at 1.5 s): no layer, the state
	// holds no skeleton instance.
	ASSERT_TRUE(M.DoSkelAnim(&State, &Mat, m_spServer, 1.5f));
	EXPECT_EQ(State.m_pSkeletonInst, nullptr);
	// An unknown handle resolves to no sequence and takes no weight.
	M.SetAnimEntry(99, 0.0f, 0);
	M.m_lEntryWeight[1] = 0.5f;
	ASSERT_TRUE(M.DoSkelAnim(&State, &Mat, m_spServer, 0.1f));
	EXPECT_EQ(M.m_lEntryWeight[1], 0.5f);
	// A fading entry ramps in at 5 per second.
	CAutoVar_AttachModel F;
	F.SetModel(0, iModel, 0);
	F.SetAnimEntry(7, 0.0f, 1); // entry 1, fading
	ASSERT_TRUE(F.DoSkelAnim(&State, &Mat, m_spServer, 0.1f));
	EXPECT_NEAR(F.m_lEntryWeight[1], 0.5f, 0.0001f);
	EXPECT_NE(State.m_pSkeletonInst, nullptr);
}

TEST(CharAttachModelMatrix, JointAtTheBoneCountFails)
{
	TPtr<CXR_SkeletonInstance> spInst = NRPGModelTest::InstanceOfBones(4);
	CAutoVar_AttachModel M;
	CMat4Dfp32 Out;
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	EXPECT_TRUE(M.GetAttachMatrix(spInst, nullptr, nullptr, 3, 0, Zero, Out));
	EXPECT_EQ(Out.GetRow(3)[0], 3.0f);
	EXPECT_FALSE(M.GetAttachMatrix(spInst, nullptr, nullptr, 4, 0, Zero, Out));
	EXPECT_FALSE(M.GetAttachMatrix(spInst, nullptr, nullptr, 5, 0, Zero, Out));
}

namespace
{
// An instance that counts what it is asked, answering NeedRefresh as told.
class CCountingInstance : public CXR_ModelInstance
{
public:
	bool m_bNeed = false;
	int m_nRefresh = 0, m_nNoRefresh = 0, m_LastUser = 0;
	CMat4Dfp32 m_LastMat;
	bool NeedRefresh(CXR_Model*, void*, void*) override { return m_bNeed; }
	bool OnNoRefresh(CXR_Model*, void*, void*) override
	{
		m_nNoRefresh++;
		return false;
	}
	void OnRefresh(void*, void*, int, const CMat4Dfp32* _pMat, int, int _UserValue) override
	{
		m_nRefresh++;
		m_LastUser = _UserValue;
		if (_pMat)
			m_LastMat = *_pMat;
	}
	TPtr<CXR_ModelInstance> Duplicate() const override { return new CCountingInstance; }
	void CopyFrom(const CXR_ModelInstance&) override {}
};
} // namespace

TEST_F(CharAttachModel, RenderDrawsTheMainAndSubModels)
{
	const int iMain = m_spMapData->GetResourceIndex_Model("Sword");
	const int iSub = m_spMapData->GetResourceIndex_Model("Gem");
	TPtr<CXR_SkeletonInstance> spInst = NRPGModelTest::InstanceOfBones(4);
	CAutoVar_AttachModel M;
	M.SetMainModel(iMain, 0, 2, CVec3Dfp32(0.0f, 0.125f, 0.25f));
	M.SetModel(2, iSub, 0);
	M.SetModel(3, iSub, 0);
	M.SetModel(4, 4000, 0); // no such model: not drawn
	M.SetShowValue(0, 6);
	M.SetShowValue(3, 2);
	M.m_lspModelInstance[0] = new NWorldTest::CTestInstance;
	NTestSupport::CTestEngine Engine;
	M.Render(m_spMapData, m_spServer, &Engine, 1.0f, spInst, nullptr);
	ASSERT_EQ(Engine.m_lModels.size(), 3u);
	const auto& Main = Engine.m_lModels[0];
	EXPECT_EQ(Main.m_pModel, m_spMapData->GetResource_Model(iMain));
	EXPECT_EQ(Main.m_Pos.GetRow(3)[0], 2.0f); // joint 2 of the holder
	EXPECT_EQ(Main.m_AnimState.m_AnimAttr0, 6.0f);
	EXPECT_EQ(Main.m_AnimState.m_AnimTime0, 1.0f);
	EXPECT_EQ(Main.m_AnimState.m_spModelInstance.Get(), M.m_lspModelInstance[0].Get());
	const auto& Sub = Engine.m_lModels[2];
	EXPECT_EQ(Sub.m_AnimState.m_Data[3], 0x203);
	EXPECT_EQ(Sub.m_AnimState.m_AnimAttr0, 0.125f);
	EXPECT_EQ(Sub.m_AnimState.m_AnimAttr1, 0.25f);
	EXPECT_EQ(Sub.m_AnimState.m_Anim0, 2);
	EXPECT_EQ(Sub.m_AnimState.m_Anim1, -1);
	EXPECT_TRUE(Sub.m_Pos.AlmostEqual(Main.m_Pos, 0.0001f));

	// A rotation track past the holder's bones draws nothing.
	M.m_iAttachRotTrack = 4;
	Engine.m_lModels.clear();
	M.Render(m_spMapData, m_spServer, &Engine, 1.0f, spInst, nullptr);
	EXPECT_TRUE(Engine.m_lModels.empty());
}

TEST_F(CharAttachModel, RefreshModelInstances)
{
	CWObject_RPGTestChar* pHolder = dynamic_cast<CWObject_RPGTestChar*>(NewObject("RPGTestChar"));
	ASSERT_NE(pHolder, nullptr);
	const int iModel = m_spMapData->GetResourceIndex_Model("Sword");
	CAutoVar_AttachModel M;
	M.SetMainModel(iModel, 0, 1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	TPtr<CCountingInstance> spNeed = new CCountingInstance, spIdle = new CCountingInstance;
	spNeed->m_bNeed = true;
	M.m_lspModelInstance[0] = spNeed.Get();
	M.m_lspModelInstance[2] = spIdle.Get();
	M.SetShowValue(0, 9);
	// Without a skeleton instance from the holder the walk stops at the first slot
	// that needs one.
	M.RefreshModelInstances(pHolder, m_spServer, 3);
	EXPECT_EQ(spNeed->m_nRefresh, 0);
	EXPECT_EQ(spIdle->m_nNoRefresh, 0);
	pHolder->m_spSkelInst = NRPGModelTest::InstanceOfBones(3);
	M.m_ScrubRate = 1.0f;
	M.m_ScrubTarget = 10.0f;
	M.Refresh(pHolder, m_spServer, 3);
	EXPECT_EQ(M.m_ScrubCurrent, 1.0f);
	EXPECT_EQ(spNeed->m_nRefresh, 1);
	EXPECT_EQ(spNeed->m_LastUser, 9);
	EXPECT_EQ(spNeed->m_LastMat.GetRow(3)[0], 1.0f); // joint 1 of the holder
	EXPECT_EQ(spIdle->m_nNoRefresh, 1);
}
