// The debris trails and the four debris models.
#include "EffectModelTestSupport.h"
#include "WModel_Debris.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"

using namespace NEffectModelTest;

namespace
{
// A world whose line queries hit a floor at z = 0 (or, with m_bValid off, report a hit
// without a record).
class CFloorWorld : public CWorld_PhysState
{
public:
	bool m_bValid = true;
	// Lets a test prove that building the trails asked the world at all.
	int m_nQueries = 0;
	// These overrides answer zero, false or null, so the line query below is the only one that can
	// shape a trail.
	int GetGameTick() override { return 0; }
	fp32 GetGameTime() override { return 0; }
	bool IsServer() override { return false; }
	bool IsClient() override { return false; }
	mint Phys_Message_SendToObject(const CWObject_Message&, int) override { return 0; }
	int Object_GetNumObjects() override { return 0; }
	CWObject_CoreData* Object_GetCD(int) override { return nullptr; }
	bool Phys_IntersectWorld_NoPCS(int, const CWO_PhysicsState&, const CMat4Dfp32&, const CMat4Dfp32&, int, CCollisionInfo*) override
	{
		return false;
	}
	bool Phys_IntersectWorld_PCS(CPotColSet*, const CWO_PhysicsState&, const CMat4Dfp32&, const CMat4Dfp32&, int,
		CCollisionInfo*, int, int, int) override
	{
		return false;
	}
	bool Phys_Message_PostToObject(const CWObject_Message&, int) override { return false; }
	int Object_FindGameControl() override { return 0; }
	bool Phys_MovePosition_NoPCS(int, int, const CMat4Dfp32&, const CMat4Dfp32&, CCollisionInfo*) override { return false; }
	void Phys_Message_DeliverPosted() override {}
	CRenderContext* World_GetModelContext() override { return nullptr; }
	CWireContainer* World_GetWireContainer() override { return nullptr; }
	bool Debug_IsEnabled(int32) override { return false; }

	bool Phys_IntersectLine(int, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _Intersect, int _Objects, int _Mediums,
		CCollisionInfo* _pInfo) override
	{
		m_nQueries++;
		// The trail builder is expected to pass the same three masks with each query.
		EXPECT_EQ(_Intersect, 0);
		EXPECT_EQ(_Objects, 2);
		EXPECT_EQ(_Mediums, 3);
		// Only a line that ends below the floor hits; one that ends exactly on z = 0 does not.
		if (_p1.z >= 0.0f)
			return false;
		// With m_bValid off the call still returns true and only the record is marked invalid,
		// which is the case the console message is tested with.
		_pInfo->m_bIsValid = m_bValid ? 1 : 0;
		// The fraction of the line above the floor: from z = 6 to z = -2 it is 6 / 8 = 0.75. A
		// line that starts on or below the floor hits at its start.
		const fp32 f = (_p0.z > 0.0f) ? _p0.z / (_p0.z - _p1.z) : 0.0f;
		_pInfo->m_Pos = _p0 + (_p1 - _p0) * f;
		_pInfo->m_Plane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f);
		return true;
	}
};

// A chunk model: notes the surface slot and the matrix it is drawn with.
class CChunkModel : public CXR_Model
{
public:
	// One entry is added per render and none is removed, so the length counts the draws over
	// several frames.
	std::vector<CXW_Surface*> m_lSurfaces;
	std::vector<CMat4Dfp32> m_lMats;
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&, int) override
	{
		CXR_RenderInfo Info;
		// A chunk must be handed a view clip that exists and accepts a unit box, as a real model
		// would ask for it.
		EXPECT_TRUE(_pViewClip && _pViewClip->View_GetClip_Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0, 0, nullptr, &Info));
		m_lSurfaces.push_back(_pAnimState->m_lpSurfaces[0]);
		m_lMats.push_back(_WMat);
	}
};

class Debris : public CEffectFrame
{
protected:
	// The models find their trails through this slot. It is a member because the anim state only
	// carries its address, which must stay valid during the render.
	TPtr<CReferenceCount> m_spSlot;

	void Draw(CXR_Model* _pModel, CDebrisTrails* _pTrails, fp32 _Time, int16 _Seed = 0, void* _pContext = nullptr)
	{
		// The reference count lives in the object, so the slot shares the trails with the caller's
		// own pointer. A null _pTrails leaves the slot empty.
		m_spSlot = TPtr<CReferenceCount>(_pTrails);
		CXR_AnimStateRec State(_Time, _Seed, 0, &m_spSlot);
		State.m_pContext = _pContext;
		Render(_pModel, State);
	}
};
} // namespace

TEST_F(Debris, TrailsHaveTheStepsOfEachModelsValues)
{
	CXR_Model_Debris* pBase = Create<CXR_Model_Debris>("CTM:Debris");
	CXR_Model_Debris* pRocket = Create<CXR_Model_Debris>("CTM:RocketDebris");
	CXR_Model_Debris* pSurface = Create<CXR_Model_Debris>("CTM:SurfaceDebris");
	ASSERT_TRUE(pBase && pRocket && pSurface && Create<CXR_Model_DebrisTest>("CTM:DebrisTest"));
	const struct
	{
		CXR_Model_Debris* m_pModel;
		int m_nPieces, m_nSteps;
		fp32 m_Bound;
	} lCases[] = {{pBase, 8, 80, 16.0f}, {pRocket, 12, 24, 128.0f}, {pSurface, 4, 80, 512.0f}};
	for (const auto& C : lCases)
	{
		// No world is passed, so the pieces fly without collisions.
		spCDebrisTrails spTrails = C.m_pModel->CreateTrails(5, m_Unit, nullptr);
		ASSERT_TRUE(spTrails);
		ASSERT_EQ(spTrails->m_lTrails.Len(), C.m_nPieces);
		// A step of 0.05 s: 80 samples cover 4 s, and the 24 of the rocket debris cover 1.2 s.
		EXPECT_EQ(spTrails->m_InvStep, 20.0f);
		EXPECT_FLOAT_EQ(C.m_pModel->m_BoundRadius, C.m_Bound);
		for (int i = 0; i < C.m_nPieces; i++)
			EXPECT_EQ(spTrails->m_lTrails[i].m_nSamples, C.m_nSteps);
	}
	// The start speed: piece 0 of seed 5, spread 16 per axis, base speed not along x.
	spCDebrisTrails spTrails = pBase->CreateTrails(5, m_Unit, nullptr);
	// T points into spTrails and must not be read once spTrails is given the surface trails
	// further down.
	const CDebrisTrails::CTrail& T = spTrails->m_lTrails[0];
	// The speed scale uses seed + 3, while z uses the seed itself and x uses seed + 2. Changing
	// which random number serves which value changes every trail.
	const fp32 s = 0.8f + 0.2f * MFloat_GetRand(8);
	EXPECT_NEAR(T.m_lVel[0].z, (MFloat_GetRand(5) - 0.5f) * 32.0f * s, 1e-4f);
	EXPECT_NEAR(T.m_lVel[0].x, (MFloat_GetRand(7) - 0.5f) * 32.0f * s, 1e-4f);
	// Gravity: one world unit per step squared, down.
	EXPECT_NEAR(T.m_lVel[1].z - T.m_lVel[0].z, -1.0f, 1e-5f);
	// Positions are relative to the placement, so a trail starts at the origin.
	EXPECT_EQ(T.m_lPos[0], CVec3Dfp32(0, 0, 0));
	// Surface debris fly along x: 8 units per step with a spread of 8.
	spTrails = pSurface->CreateTrails(5, m_Unit, nullptr);
	EXPECT_GT(spTrails->m_lTrails[0].m_lVel[0].x, 0.0f);
}

TEST_F(Debris, SamplesBlendAndEndOnTheLast)
{
	CXR_Model_Debris* pBase = Create<CXR_Model_Debris>("CTM:Debris");
	spCDebrisTrails spTrails = pBase->CreateTrails(1, m_Unit, nullptr);
	const CDebrisTrails::CTrail& T = spTrails->m_lTrails[2];
	CVec3Dfp32 Angles;
	// 0.075 s x 20 steps per second = 1.5, halfway between samples 1 and 2.
	const CVec3Dfp32 Mid = spTrails->GetPosition(2, 0.075f, &Angles);
	for (int k = 0; k < 3; k++)
	{
		EXPECT_NEAR(Mid.k[k], (T.m_lPos[1].k[k] + T.m_lPos[2].k[k]) * 0.5f, 1e-3f);
		EXPECT_NEAR(Angles.k[k], (T.m_lAngles[1].k[k] + T.m_lAngles[2].k[k]) * 0.5f, 1e-4f);
	}
	// 3.95 s is step 79, the last sample. Later times stay on it, while negative times and NaN
	// give the first.
	EXPECT_EQ(spTrails->GetPosition(2, 3.95f), T.m_lPos[79]);
	EXPECT_EQ(spTrails->GetPosition(2, 100.0f), T.m_lPos[79]);
	EXPECT_EQ(spTrails->GetPosition(2, -1.0f), T.m_lPos[0]);
	EXPECT_EQ(spTrails->GetPosition(2, std::nanf("")), T.m_lPos[0]);
	// A piece index outside the list gives the zero vector.
	EXPECT_EQ(spTrails->GetPosition(99, 1.0f), CVec3Dfp32(0, 0, 0));
}

TEST_F(Debris, PiecesBounceOffTheWorldAndRestAfterTen)
{
	CFloorWorld World;
	CXR_Model_Debris* pBase = Create<CXR_Model_Debris>("CTM:Debris");
	const CMat4Dfp32 P = Translation(0, 0, 10);
	spCDebrisTrails spTrails = pBase->CreateTrails(3, P, &World);
	EXPECT_GT(World.m_nQueries, 0);
	for (int i = 0; i < spTrails->m_lTrails.Len(); i++)
	{
		const CDebrisTrails::CTrail& T = spTrails->m_lTrails[i];
		// Never below the floor (z = -10 in the trail's local space) by more than the
		// last step's fall.
		int iRest = -1;
		for (int k = 0; k < T.m_nSamples; k++)
		{
			EXPECT_GE(T.m_lPos[k].z, -10.0f - 1e-3f) << i << " " << k;
			// Keeps only the first sample without velocity; everything from there on must stand
			// still.
			if (iRest < 0 && T.m_lVel[k] == CVec3Dfp32(0, 0, 0))
				iRest = k;
		}
		// Once ten bounces are used up the piece stays.
		ASSERT_GE(iRest, 0) << i;
		for (int k = iRest; k < T.m_nSamples; k++)
		{
			EXPECT_EQ(T.m_lPos[k], T.m_lPos[iRest]) << i << " " << k;
			EXPECT_EQ(T.m_lAngles[k], T.m_lAngles[iRest]) << i << " " << k;
		}
	}

	// A hit without a record is counted and named on the console.
	World.m_bValid = false;
	// Cleared so that the counts below cover only the run with invalid records.
	ConsoleClear();
	pBase->CreateTrails(3, P, &World);
	EXPECT_GT(ConsoleCount("(CDebrisTrails::Create) No CInfo.  "), 0);
	// Each such hit still counts as a bounce: ten lines for piece 0, from step 0 on.
	EXPECT_EQ(ConsoleCount("(CDebrisTrails::Create) No CInfo.  0, "), 10);
}

TEST_F(Debris, DebrisTestMarksEveryPieceWithAStar)
{
	CXR_Model_Debris* pTest = Create<CXR_Model_Debris>("CTM:DebrisTest");
	spCDebrisTrails spTrails = pTest->CreateTrails(1, m_Unit, nullptr);
	Draw(pTest, spTrails, 1.0f);
	// One buffer for each of the eight pieces.
	EXPECT_EQ(NumVB(), 8);
	Draw(pTest, spTrails, 4.5f); // past the duration
	EXPECT_EQ(NumVB(), 0);
	Draw(pTest, nullptr, 1.0f);
	EXPECT_EQ(NumVB(), 0);
	// The base model draws nothing.
	CXR_Model_Debris* pBase = Create<CXR_Model_Debris>("CTM:Debris");
	Draw(pBase, spTrails, 1.0f);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(Debris, RocketDebrisDrawsSmokeStripsWithItsSurface)
{
	CXR_Model_Debris* pRocket = Create<CXR_Model_Debris>("CTM:RocketDebris");
	spCDebrisTrails spTrails = pRocket->CreateTrails(1, m_Unit, nullptr);
	Draw(pRocket, spTrails, 0.8f);
	EXPECT_GT(NumVB(), 0);
	EXPECT_EQ(ConsoleCount("(CXR_Model_RocketDebris::Render) No Surface."), 0);
	Draw(pRocket, spTrails, 1.3f);
	EXPECT_EQ(NumVB(), 0);

	// More than 128 pieces draw nothing.
	spCDebrisTrails spMany = new CDebrisTrails;
	spMany->Create(1, 129, 1.2f, 35.0f, 1.0f, 0.05f, 10, CVec3Dfp32(0, 0, 0), m_Unit, nullptr);
	Draw(pRocket, spMany, 0.8f);
	EXPECT_EQ(NumVB(), 0);
	// Cutting the list to 128 keeps the samples of the remaining pieces, so only the count differs
	// from the draw before.
	spMany->m_lTrails.SetLen(128);
	Draw(pRocket, spMany, 0.8f);
	EXPECT_GT(NumVB(), 0);

	// With a creation text the trail surface is none: only the anim state's surface draws.
	CXR_Model_Debris* pNamed = Create<CXR_Model_Debris>("CTM:RocketDebris:OtherSurface,1");
	ASSERT_NE(pNamed, nullptr);
	EXPECT_EQ(static_cast<CXR_Model_RocketDebris*>(pNamed)->m_iTrailSurface, 0);
	EXPECT_EQ(static_cast<CXR_Model_RocketDebris*>(pNamed)->m_iParticleSurface, m_SC->GetSurfaceID("OtherSurface"));
	// Neither the model nor the anim state supplies a trail surface here, so the frame stays empty
	// and says so once on the console.
	Draw(pNamed, spTrails, 0.8f);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(ConsoleCount("(CXR_Model_RocketDebris::Render) No Surface."), 1);
	// The state is built by hand because Draw has no way to pass a surface.
	m_spSlot = TPtr<CReferenceCount>(spTrails.Get());
	CXR_AnimStateRec State(0.8f, 0, 0, &m_spSlot);
	State.m_lpSurfaces[0] = m_SC->GetSurface(m_SC->GetSurfaceID("OtherSurface"));
	Render(pNamed, State);
	EXPECT_GT(NumVB(), 0);
}

TEST_F(Debris, SurfaceDebrisSparksFadeOverAThirdOfASecond)
{
	CXR_Model_SurfaceDebris* pSurf = Create<CXR_Model_SurfaceDebris>("CTM:SurfaceDebris");
	ASSERT_NE(pSurf, nullptr);
	spCDebrisTrails spTrails = pSurf->CreateTrails(1, m_Unit, nullptr);
	Draw(pSurf, spTrails, 0.15f, 3);
	// m_nSparks counts strip points: ten sparks of four points each.
	ASSERT_EQ(pSurf->m_nSparks, 40);
	EXPECT_GT(NumVB(), 0);
	for (int i = 0; i < 10; i++)
	{
		const CXR_BeamStrip& First = pSurf->m_lSparks[4 * i];
		EXPECT_NEAR(First.m_Pos.Length(), 15.0f, 1e-3f) << i;
		// 0.15 s is half of a 0.3 s fade, and 255 x 0.5 = 127.5 is cut to 127. At 0.31 s the
		// sparks are gone.
		EXPECT_EQ(int(First.m_Color >> 24), 127) << i;
		EXPECT_EQ(First.m_Flags, uint32(CXR_BEAMFLAGS_BEGINCHAIN));
		EXPECT_EQ(First.m_Width, 0.0f);
		EXPECT_EQ(pSurf->m_lSparks[4 * i + 1].m_Flags, 0u);
		// The last point of a spark lies nearer to the origin than its first, so the strip trails
		// inwards.
		EXPECT_LT(pSurf->m_lSparks[4 * i + 3].m_Pos.Length(), 15.0f);
	}
	Draw(pSurf, spTrails, 0.31f);
	EXPECT_EQ(pSurf->m_nSparks, 0);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(Debris, SurfaceDebrisChunksRenderWithTheChunkSurface)
{
	CXR_Model_SurfaceDebris* pSurf = Create<CXR_Model_SurfaceDebris>("CTM:SurfaceDebris");
	spCDebrisTrails spTrails = pSurf->CreateTrails(1, m_Unit, nullptr);
	// The smart pointers keep the two chunk models alive.
	TPtr<CChunkModel> spA = new CChunkModel, spB = new CChunkModel;
	CSurfaceDebrisChunks Chunks;
	Chunks.m_pSurface = m_SC->GetSurface(m_SC->GetSurfaceID("OtherSurface"));
	Chunks.m_lpModels[0] = spA;
	Chunks.m_lpModels[1] = nullptr;
	// Both null and -1 stand for no model. The draw must skip them without following the pointer
	// and still reach the model after them.
	Chunks.m_lpModels[2] = reinterpret_cast<CXR_Model*>(intptr_t(-1));
	Chunks.m_lpModels[3] = spB;
	Draw(pSurf, spTrails, 1.0f, 0, &Chunks);
	ASSERT_EQ(spA->m_lSurfaces.size(), 1u);
	ASSERT_EQ(spB->m_lSurfaces.size(), 1u);
	EXPECT_EQ(spA->m_lSurfaces[0], Chunks.m_pSurface);
	// Model 3 belongs to piece 3. The placement is the unit matrix, so the trail position is also
	// the world position.
	const CVec3Dfp32 Pos = spTrails->GetPosition(3, 1.0f);
	EXPECT_NEAR(spB->m_lMats[0].k[3][0], Pos.x, 1e-4f);
	EXPECT_NEAR(spB->m_lMats[0].k[3][2], Pos.z, 1e-4f);
	// Without the chunk surface no chunk is drawn.
	Chunks.m_pSurface = nullptr;
	Draw(pSurf, spTrails, 1.0f, 0, &Chunks);
	// Still one entry, the one from the earlier draw; a second chunk render would have made it
	// two.
	EXPECT_EQ(spA->m_lSurfaces.size(), 1u);
}
