// The blood effect: the impact record's golden bytes and its reader's ranges, the
// impact search against a wall and a floor (and its end when the step would vanish),
// one spawn sound, and each client's one wall mark past the impact time, turned alike
// on a floor by every client.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_BloodEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NSysTest;

namespace
{
typedef CWObject_BloodEffect CBlood;

class BloodEffect : public CSystemWorld
{
public:
	// The names the tests use are mapped before the client closes the mapping.
	void SetUp() override
	{
		CSystemWorld::SetUp();
		S()->GetMapData()->GetResourceIndex_Class("BloodEffect");
		S()->GetMapData()->GetResourceIndex_Class("Model");
		S()->GetMapData()->GetResourceIndex_Model("Plain");
	}
	// A box of the world (object flag WORLD) of half-size _Half at _Pos.
	int Solid(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Half)
	{
		const int iObj = Spawn("Model", {{"MODEL", "Plain"}, {"ORIGIN", _Pos.GetString().Str()}});
		const CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, _Half,
			OBJECT_FLAGS_WORLD, 0, 0);
		EXPECT_TRUE(S()->Object_SetPhysics_3(iObj, State));
		return iObj;
	}
	CBlood* Blood(const char* _pOrigin) { return As<CBlood>(Spawn("BloodEffect", {{"ORIGIN", _pOrigin}})); }
	// The lasting marks the world model has been given.
	std::vector<CWorldModel::CMark>* Marks()
	{
		CWorldModel* pWorld = dynamic_cast<CWorldModel*>(C()->World_GetModel());
		return pWorld ? &pWorld->m_lLastingMarks : nullptr;
	}
};
} // namespace

TEST_F(BloodEffect, GoldenImpactRecord)
{
	CBlood::CImpact I;
	I.m_Time = 1.25f;
	I.m_Surface = 7;
	I.m_PlacementSize = 40.0f;
	I.m_DescSize = 50.0f;
	I.m_Pos = CVec3Dfp32(100.0f, -200.0f, 50.0f);
	I.m_Normal = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	uint8 lBytes[CBlood::RECORD_SIZE];
	CBlood::PackImpact(I, lBytes);
	// 1.25 as a float; 7; sizes 40 >> 3 = 5 and (50 << 1) & 0xF0 = 0x60; x (0.50625 x
	// 65535 = 33177), y (0.4875 x 65535 = 31948), z (0.5125 x 255 = 130); the normal with
	// its z held below the top of its 10-bit field (1022), x and y at the middle.
	const uint8 lGolden[CBlood::RECORD_SIZE] = {0x00, 0x00, 0xA0, 0x3F, 0x07, 0x00, 0x65, 0x99, 0x81, 0xCC, 0x7C, 0x82,
		0xFE, 0x03, 0x10, 0x80};
	EXPECT_EQ(memcmp(lBytes, lGolden, sizeof(lGolden)), 0);

	const CBlood::CImpact R = CBlood::UnpackImpact(lBytes);
	EXPECT_EQ(R.m_Time, 1.25f);
	EXPECT_EQ(R.m_Surface, 7);
	EXPECT_EQ(R.m_PlacementSize, 40.0f);
	EXPECT_EQ(R.m_DescSize, 48.0f);
	EXPECT_NEAR(R.m_Pos.k[0], 100.0f, 0.25f);
	EXPECT_NEAR(R.m_Pos.k[1], -200.0f, 0.25f);
	// z keeps 1 / (255 x 0.00025) = 15.7 units a step, cut downwards.
	EXPECT_NEAR(R.m_Pos.k[2], 50.0f - 15.7f / 2.0f, 15.7f / 2.0f);
	// A floor stays a floor.
	EXPECT_GT(R.m_Normal.k[2], 0.99f);
	EXPECT_NEAR(R.m_Normal.k[0], 0.0f, 1e-6f);

	// Positions are clamped to the record's ranges; sizes above 127 keep only bits 3-6.
	I.m_Pos = CVec3Dfp32(9000.0f, -9000.0f, 3000.0f);
	I.m_PlacementSize = 200.0f;
	I.m_DescSize = 200.0f;
	CBlood::PackImpact(I, lBytes);
	const CBlood::CImpact C2 = CBlood::UnpackImpact(lBytes);
	EXPECT_EQ(C2.m_Pos.k[0], 8000.0f);
	EXPECT_EQ(C2.m_Pos.k[1], -8000.0f);
	EXPECT_EQ(C2.m_Pos.k[2], 2000.0f);
	EXPECT_EQ(C2.m_PlacementSize, fp32(((200 >> 3) & 0xF) * 8));
	EXPECT_EQ(C2.m_DescSize, fp32(((200 << 1) & 0xF0) >> 1));
	I.m_Pos = CVec3Dfp32(-9000.0f, 9000.0f, -3000.0f);
	CBlood::PackImpact(I, lBytes);
	EXPECT_EQ(CBlood::UnpackImpact(lBytes).m_Pos.k[2], -2000.0f);
	// Any bytes read give values in the ranges.
	uint8 lAny[CBlood::RECORD_SIZE];
	memset(lAny, 0xFF, sizeof(lAny));
	const CBlood::CImpact A = CBlood::UnpackImpact(lAny);
	EXPECT_EQ(A.m_Time, 0.0f);
	EXPECT_LE(M_Fabs(A.m_Pos.k[0]), 8000.0f);
}

TEST_F(BloodEffect, ImpactOnAWallIsTheChordsStartPlusTheHitsShare)
{
	SetTick(40);
	Solid(CVec3Dfp32(152.0f, 0.0f, 100.0f), CVec3Dfp32(2.0f, 200.0f, 200.0f));
	CBlood* pBlood = Blood("0 0 100");
	ASSERT_TRUE(pBlood);
	// Without gravity the chords are straight: the first spans the whole adapted step,
	// and the wall's face at x = 150 is met 150 / 300 s after the start.
	pBlood->m_Gravity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	pBlood->m_ImpactTime = 0.0f;
	pBlood->m_SearchTime = 0.0f;
	pBlood->m_SearchStep = 1.0f;
	pBlood->SearchImpact();
	EXPECT_NEAR(pBlood->m_ImpactTime, 2.0f + 0.5f, 1e-4f);
	EXPECT_NEAR(pBlood->m_ImpactPos.k[0], 150.0f, 1e-3f);
	EXPECT_NEAR(pBlood->m_ImpactNormal.k[0], -1.0f, 1e-5f);
}

TEST_F(BloodEffect, ArcMeetsTheFloorAndTheRecordIsWritten)
{
	SetTick(20);
	Solid(CVec3Dfp32(0.0f, 0.0f, -10.0f), CVec3Dfp32(2000.0f, 2000.0f, 10.0f));
	CBlood* pBlood = Blood("0 0 100");
	ASSERT_TRUE(pBlood);
	EXPECT_EQ(pBlood->m_StartTime, 1.0f);
	// z = 100 - 1000 t^2. The step from 1 s sags 125 from the arc (error 120) and is
	// held at 0.001; that one sags nothing (error -5) and grows to 0.501, which sags 31.4
	// (error 26.4) and is held again, and so on for 10 passes, ending on 0.501. That
	// chord, lifted 31.4, runs from z 131.4 to -119.6 and meets the floor at
	// 131.4 / 251 of it: 0.2622 s, x = 78.67.
	EXPECT_NEAR(pBlood->m_ImpactTime, 1.0f + 0.2622f, 0.001f);
	EXPECT_NEAR(pBlood->m_ImpactPos.k[0], 78.67f, 0.1f);
	EXPECT_NEAR(pBlood->m_ImpactPos.k[2], 0.0f, 1e-3f);
	EXPECT_NEAR(pBlood->m_ImpactNormal.k[2], 1.0f, 1e-5f);
	const CBlood::CImpact R = CBlood::ReadRecord(pBlood);
	EXPECT_EQ(R.m_Time, pBlood->m_ImpactTime);
	EXPECT_EQ(R.m_PlacementSize, 40.0f);
	EXPECT_EQ(R.m_DescSize, 48.0f);
	EXPECT_NE(pBlood->m_DirtyMask & CWO_DIRTYMASK_DATA, 0u);
}

TEST_F(BloodEffect, NoImpactWithinTenSecondsAndAStepThatWouldVanish)
{
	CBlood* pBlood = Blood("0 0 100");
	ASSERT_TRUE(pBlood);
	EXPECT_EQ(pBlood->m_ImpactTime, 0.0f);
	EXPECT_GE(pBlood->m_SearchTime, 10.0f);
	EXPECT_EQ(CBlood::ReadRecord(pBlood).m_Time, 0.0f);
	// One pass per chord from a step of 0: the step is held at its floor and the
	// search still ends.
	pBlood->m_IterationLimit = 1;
	pBlood->m_SearchTime = 0.0f;
	pBlood->m_SearchStep = 0.0f;
	pBlood->SearchImpact();
	EXPECT_GE(pBlood->m_SearchTime, 10.0f);
	EXPECT_GE(pBlood->m_SearchStep, CBlood::MIN_STEP);
}

TEST_F(BloodEffect, SpawnSoundStartsOnce)
{
	CBlood* pBlood = Blood("0 0 100");
	ASSERT_TRUE(pBlood);
	m_spSys->m_lSounds.clear();
	pBlood->m_iSoundSpawn = 5;
	pBlood->OnInitInstance(0, 0);
	int n = 0;
	for (const CSysServer::CSound& Sound : m_spSys->m_lSounds)
		n += Sound.m_iSound == 5;
	EXPECT_EQ(n, 1);
}

TEST_F(BloodEffect, EachClientMakesItsMarkOnceInItsFirstFramePastTheImpact)
{
	const int iWorld = Spawn("WorldSpawn", {{"BSPMODELINDEX", "0"}, {"ORIGIN", "0 0 -200"}});
	ASSERT_GT(iWorld, 0);
	Copy(iWorld);
	ASSERT_TRUE(Marks());
	CBlood* pBlood = Blood("0 0 100");
	ASSERT_TRUE(pBlood);
	// A floor impact at 3 s.
	pBlood->m_ImpactTime = 3.0f;
	pBlood->m_ImpactPos = CVec3Dfp32(37.0f, -12.0f, 0.0f);
	pBlood->m_ImpactNormal = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	pBlood->m_Surface = 3;
	pBlood->WriteRecord();
	CWObject_Client* pCopy = Copy(pBlood->m_iObject);
	ASSERT_TRUE(pCopy);
	// What another client gets: the same record.
	CBlood* pOther = Blood("0 0 100");
	ASSERT_TRUE(pOther);
	for (int i = 0; i < 4; i++)
		pOther->m_Data[i] = pBlood->m_Data[i];
	pOther->m_DirtyMask |= CWO_DIRTYMASK_DATA;
	CWObject_Client* pSecond = Copy(pOther->m_iObject);
	ASSERT_TRUE(pSecond);

	SetTick(59);
	Render(pCopy);
	EXPECT_TRUE(Marks()->empty());
	SetTick(61);
	Render(pCopy);
	Render(pCopy);
	ASSERT_EQ(Marks()->size(), 1u);
	const CWorldModel::CMark First = Marks()->front();
	EXPECT_EQ(First.m_Desc.m_SurfaceID, 3);
	EXPECT_EQ(First.m_Desc.m_Size, 48.0f);
	EXPECT_EQ(First.m_Desc.m_Flags, 8u);
	EXPECT_EQ(First.m_Size, 40.0f);
	EXPECT_GT(First.m_Placement.k[2][2], 0.99f);
	EXPECT_NEAR(First.m_Placement.GetRow(0).Dot(First.m_Placement.GetRow(2)), 0.0f, 1e-4f);
	EXPECT_NEAR(First.m_Placement.k[3][0], 37.0f, 0.25f);
	// Another client turns its mark the same way.
	Render(pSecond);
	ASSERT_EQ(Marks()->size(), 2u);
	EXPECT_EQ(memcmp(&Marks()->back().m_Placement, &First.m_Placement, sizeof(CMat4Dfp32)), 0);

	// On a wall the mark's x axis follows the slope; a record without impact never marks.
	CBlood::CImpact Wall;
	Wall.m_Normal = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	const CVec3Dfp32 u = CBlood::DecalAxis(Wall);
	EXPECT_NEAR(M_Fabs(u.k[2]), 1.0f, 1e-5f);
	CBlood* pNone = Blood("0 0 100");
	pNone->m_ImpactTime = 0.0f;
	pNone->WriteRecord();
	CWObject_Client* pNoneCopy = Copy(pNone->m_iObject);
	ASSERT_TRUE(pNoneCopy);
	SetTick(400);
	Render(pNoneCopy);
	EXPECT_EQ(Marks()->size(), 2u);
}
