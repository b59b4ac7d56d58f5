// The particle system core: spawning, the particle walk, integration, ageing, the
// growth of the quantised spaces, the collision pass, the frame entry and the limits
// on what a template can ask for.
#include "VavRenderer.h"
#include "VavTestSupport.h"

#include "ConsoleScope.h"
#include "MDA_MemoryManager.h"
#include "MMisc.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>

using namespace vav;
using namespace NVavTest;

namespace
{
const CVec3Dfp32 kZero(0, 0, 0);

// Counts its evaluations; returns nothing and moves nothing.
class CCountingMod : public CVavModifier
{
public:
	int m_nEvaluated = 0;
	CCountingMod() : CVavModifier(VAV_MOD_DIRECTION, 0) {}
	CStr getNames() const override { return ""; }
	CStr getRanges() const override { return ""; }
	CStr getKinds() const override { return ""; }
	void evaluate(CVec3Dfp32& _Out, CVavParticle&, fp32) override
	{
		m_nEvaluated++;
		_Out = CVec3Dfp32(0, 0, 0);
	}
};

// On its first evaluation moves that (real) particle to x = 1000; later records where
// the midpoint step's temporary particle is when it is evaluated.
class CProbeMod : public CVavModifier
{
public:
	CVavParticle* m_pFirst = nullptr;
	bool m_bSeenTemp = false;
	CVec3Dfp32 m_TempPos = CVec3Dfp32(0, 0, 0);
	CProbeMod() : CVavModifier(VAV_MOD_DIRECTION, 0) {}
	CStr getNames() const override { return ""; }
	CStr getRanges() const override { return ""; }
	CStr getKinds() const override { return ""; }
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _P, fp32) override
	{
		_Out = CVec3Dfp32(0, 0, 0);
		if (!m_pFirst)
		{
			m_pFirst = &_P;
			_P.setPosition(CVec3Dfp32(1000, 0, 0), m_pOwner->getPositionSpace());
		}
		else if (!m_bSeenTemp && &_P == m_pOwner->m_pMidpointTemp)
		{
			m_bSeenTemp = true;
			_P.getPosition(m_TempPos, m_pOwner->getPositionSpace());
		}
	}
};

// The solid half-space z < 0 with the surface normal (0, 0, 1).
class CFloorPrim : public CVavCollisionPrim
{
public:
	bool contains(const CVec3Dfp32& _P) const override { return _P.z < 0.0f; }
	bool intersect(const CVec3Dfp32& _O, const CVec3Dfp32& _D, fp32& _t) const override
	{
		if (_D.z == 0.0f)
			return false;
		_t = -_O.z / _D.z;
		return true;
	}
	void normal(CVec3Dfp32& _Out, const CVec3Dfp32&) const override { _Out = CVec3Dfp32(0, 0, 2); }
};

// Reads every particle a frame draws through the walk and the particle info.
class CRecordingRenderer : public CVavRenderer
{
public:
	int m_nRendered = 0;
	std::vector<CVavParticleInfo> m_lInfos;
	CRecordingRenderer(CVavSystem* _pSys) : CVavRenderer(_pSys, nullptr) {}
	void load(const CRegistry*) override {}
	bool render(const CXR_AnimStateRec*, CXR_VBManager*, CXR_Engine*, const CMat4Dfp32&, const CMat4Dfp32&, fp32) override
	{
		m_nRendered++;
		m_lInfos.clear();
		for (CVavParticle* p : Walk(*m_pSystem))
		{
			if (!p->getAlive())
				continue;
			CVavParticleInfo Info;
			m_pSystem->fillParticleInfo(*p, Info);
			m_lInfos.push_back(Info);
		}
		return true;
	}
};

void ExpectNear3(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol, const char* _pWhat)
{
	EXPECT_NEAR(_a.x, _b.x, _Tol) << _pWhat;
	EXPECT_NEAR(_a.y, _b.y, _Tol) << _pWhat;
	EXPECT_NEAR(_a.z, _b.z, _Tol) << _pWhat;
}

void ExpectSpaceHoldsOrigin(const CFixedSpace& _S)
{
	for (int i = 0; i < 3; i++)
	{
		EXPECT_LE(_S.m_Min[i], 0.0f);
		EXPECT_GE(_S.m_Max[i], 0.0f);
		EXPECT_GE(_S.m_Min[i], -VAV_SPACE_LIMIT);
		EXPECT_LE(_S.m_Max[i], VAV_SPACE_LIMIT);
	}
}
} // namespace

TEST(VavSystem, SpawnAccumulatorBurstsAndTheWalk)
{
	struct CCase
	{
		fp32 m_Accum;
		int m_nSpawned;
		fp32 m_Kept;
	};
	// n = accumulator - 0.5 rounded to the nearest whole number, ties to even.
	const CCase lCases[] = {{0.6f, 0, 0.6f}, {1.0f, 0, 1.0f}, {2.0f, 2, 0.0f}, {3.0f, 2, 1.0f}, {3.7f, 3, 0.7f}, {4.5f, 4, 0.5f}};
	for (const CCase& C : lCases)
	{
		std::unique_ptr<CVavBasic> spSys(MakeSystem(0, 100, 0.0f, kZero, kZero));
		spSys->m_SpawnRate = C.m_Accum;
		spSys->spawnParticles(1.0f);
		EXPECT_EQ(spSys->m_pParticles->Count(), C.m_nSpawned) << C.m_Accum;
		EXPECT_NEAR(spSys->m_SpawnAccum, C.m_Kept, 1e-6f) << C.m_Accum;
	}

	// A burst of N spawns N - 1 for odd N, N for even N; the walk visits one fewer.
	const int lBursts[][2] = {{5, 4}, {6, 6}, {1, 0}, {2, 2}};
	for (const auto& B : lBursts)
	{
		std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, B[0], 0.0f, kZero, kZero));
		EXPECT_EQ(spSys->m_pParticles->Count(), B[1]) << B[0];
		EXPECT_EQ(int(Walk(*spSys).size()), (B[1] > 0) ? B[1] - 1 : 0) << B[0];
		EXPECT_FALSE(spSys->m_bAgeing);
		EXPECT_EQ(spSys->m_SpawnRate, 0.0f);
		spSys->update(0.5f);
		EXPECT_EQ(spSys->getLiveCount(), (B[1] > 0) ? B[1] - 1 : 0) << B[0];
	}

	// A limit of 0 keeps nothing.
	std::unique_ptr<CVavBasic> spNone(MakeSystem(0, 0, 1000.0f, kZero, kZero));
	spNone->update(1.0f);
	EXPECT_EQ(spNone->firstParticle(), nullptr);
	EXPECT_EQ(spNone->getLiveCount(), 0);

	// A full ring keeps its newest particles; the oldest is never stepped or counted.
	std::unique_ptr<CVavBasic> spRing(MakeSystem(0, 4, 200.0f, kZero, CVec3Dfp32(1, 0, 0)));
	for (int i = 0; i < 5; i++)
		spRing->update(0.25f);
	EXPECT_EQ(spRing->m_pParticles->Count(), 4);
	EXPECT_EQ(spRing->getLiveCount(), 3);
}

TEST(VavSystem, AgeingZeroStepsDampingAndMidpoint)
{
	// Age 0 dies at the first ageing with a positive step.
	std::unique_ptr<CVavBasic> spShort(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, kZero, kZero, 0.0f, 0.0f));
	spShort->m_bAgeing = true;
	spShort->update(0.1f);
	for (CVavParticle* p : Walk(*spShort))
	{
		EXPECT_FALSE(p->getAlive());
		EXPECT_EQ(p->m_Age, 256);
	}
	// Age 1 lives 20 internal units: alive after 19, dead after 21.
	std::unique_ptr<CVavBasic> spLife(MakeSystem(0, 10, 40.0f, kZero, kZero, 0.0f, 1.0f));
	spLife->update(0.25f);
	spLife->m_SpawnRate = 0.0f;
	std::vector<CVavParticle*> lLive = Walk(*spLife);
	ASSERT_FALSE(lLive.empty());
	EXPECT_EQ(lLive[0]->m_Life, 5120);
	for (int i = 0; i < 18; i++)
		spLife->update(0.25f);
	EXPECT_TRUE(lLive[0]->getAlive());
	EXPECT_NEAR(lLive[0]->getLifeDelta(), 19.0f / 20.0f, 1e-3f);
	spLife->update(0.5f);
	EXPECT_FALSE(lLive[0]->getAlive());

	// A step of 0 spawns, moves and ages nothing but still evaluates the modifiers.
	std::unique_ptr<CVavBasic> spZero(MakeSystem(0, 10, 100.0f, kZero, CVec3Dfp32(1, 2, 3)));
	CCountingMod* pCount = new CCountingMod;
	spZero->addModifier(pCount);
	spZero->update(0.1f); // 2 spawned, one visited
	const int nBefore = spZero->m_pParticles->Count();
	std::vector<CVavParticle*> lZero = Walk(*spZero);
	ASSERT_EQ(lZero.size(), 1u);
	const CVavParticle Before = *lZero[0];
	const int nEval = pCount->m_nEvaluated;
	spZero->update(0.0f);
	EXPECT_EQ(spZero->m_pParticles->Count(), nBefore);
	EXPECT_EQ(pCount->m_nEvaluated, nEval + 1);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lZero[0]->m_Pos[i], Before.m_Pos[i]);
		EXPECT_EQ(lZero[0]->m_Vel[i], Before.m_Vel[i]);
	}
	EXPECT_EQ(lZero[0]->m_Age, Before.m_Age);

	// Damp 0.04 with mass 4: v' = v + T x 0.25 x 0.04 x v = v (1 + 0.01 T); T = 1.
	std::unique_ptr<CVavBasic> spDamp(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, kZero, CVec3Dfp32(2, 0, 0), 0.04f));
	spDamp->update(0.25f);
	for (CVavParticle* p : Walk(*spDamp))
	{
		EXPECT_NEAR(Velocity(*spDamp, *p).x, 2.02f, 1e-4f);
		EXPECT_NEAR(Position(*spDamp, *p).x, 2.02f, 1e-3f);
	}
	// A negative Damp slows the particles.
	std::unique_ptr<CVavBasic> spBrake(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, kZero, CVec3Dfp32(2, 0, 0), -0.04f));
	spBrake->update(0.25f);
	EXPECT_NEAR(Velocity(*spBrake, *Walk(*spBrake)[0]).x, 1.98f, 1e-4f);

	// Direction, Wind and Expando Point act twice as strongly with midpoint
	// integration: the velocity gained in one step of T = 1.
	struct CForceCase
	{
		const char* m_pName;
		CVavModifier* (*m_pfnMake)();
	};
	const CForceCase lForces[] = {
		{"Direction", [] { return static_cast<CVavModifier*>(WithParams(new CVavDirectionMod, {0.5f, 0, 0})); }},
		{"Wind", [] { return static_cast<CVavModifier*>(WithParams(new CVavWindMod, {0.5f, 0, 0, 9, 9})); }},
		{"Expando Point", [] { return static_cast<CVavModifier*>(WithParams(new CExpandoPointMod, {-100, 0, 0, 0.5f})); }},
	};
	for (const CForceCase& F : lForces)
		for (int bMidpoint = 0; bMidpoint < 2; bMidpoint++)
		{
			std::unique_ptr<CVavBasic> spSys(
				MakeSystem(VAV_SYSTEM_BURST | (bMidpoint ? VAV_SYSTEM_MIDPOINT : 0), 4, 0.0f, kZero, kZero));
			spSys->addModifier(F.m_pfnMake());
			spSys->update(0.25f);
			const fp32 Gain = Velocity(*spSys, *Walk(*spSys)[0]).x;
			EXPECT_NEAR(Gain, bMidpoint ? 1.0f : 0.5f, 1e-4f) << F.m_pName << (bMidpoint ? " midpoint" : " Euler");
		}
}

TEST(VavSystem, GrowthKeepsEveryOtherParticleWithinOneStep)
{
	MRTC_SRand(7);
	std::unique_ptr<CVavBasic> spSys(new CVavBasic);
	spSys->setPosEmitter(WithParams(new CVavEmitterCube, {1, -2, 0.5f, 5, 5, 5}));
	spSys->setDirEmitter(WithParams(new CVavEmitterSpray, {0, 0, 1, 3, 1}));
	spSys->setFlags(VAV_SYSTEM_RETAINED | VAV_SYSTEM_BURST);
	spSys->init(40, 0.0f, 10.0f, 0.0f, kZero, kZero, kZero, kZero);
	std::vector<CVavParticle*> lParts = Walk(*spSys);
	ASSERT_EQ(lParts.size(), 39u);
	std::vector<CVec3Dfp32> lPos, lRetained;
	for (CVavParticle* p : lParts)
	{
		lPos.push_back(Position(*spSys, *p));
		CVec3Dfp32 R;
		p->getRetainedPosition(R, spSys->getPositionSpace());
		lRetained.push_back(R);
	}
	const fp32 OldMaxX = spSys->getPositionSpace().m_Max[0];
	EXPECT_LT(OldMaxX, 20.0f);

	lParts[5]->setPosition(CVec3Dfp32(1000, 0, 0), spSys->getPositionSpace());
	const CFixedSpace& S = spSys->getPositionSpace();
	EXPECT_NEAR(S.m_Max[0], 1008.0f, 1e-3f);
	EXPECT_NEAR(Position(*spSys, *lParts[5]).x, 1000.0f, Step(S, 0));
	for (size_t i = 0; i < lParts.size(); i++)
	{
		if (i == 5)
			continue;
		const CVec3Dfp32 P = Position(*spSys, *lParts[i]);
		CVec3Dfp32 R;
		lParts[i]->getRetainedPosition(R, S);
		for (int a = 0; a < 3; a++)
		{
			EXPECT_LE(std::fabs(P.k[a] - lPos[i].k[a]), Step(S, a)) << i << " axis " << a;
			EXPECT_LE(std::fabs(R.k[a] - lRetained[i].k[a]), Step(S, a)) << i << " retained axis " << a;
		}
	}
	ExpectSpaceHoldsOrigin(spSys->getPositionSpace());
	ExpectSpaceHoldsOrigin(spSys->getVelocitySpace());
	CVec3Dfp32 BMin, BMax;
	spSys->getBoundBox(BMin, BMax);
	EXPECT_EQ(BMax.x, S.m_Max[0]);

	// Refitting rebuilds the box around the live particles and keeps them.
	const CVec3Dfp32 Moved = Position(*spSys, *lParts[5]), Other = Position(*spSys, *lParts[7]);
	spSys->refitSpaces();
	EXPECT_LT(spSys->getPositionSpace().m_Max[0], 1100.0f);
	EXPECT_NEAR(Position(*spSys, *lParts[5]).x, Moved.x, Step(spSys->getPositionSpace(), 0));
	EXPECT_NEAR(Position(*spSys, *lParts[7]).y, Other.y, Step(spSys->getPositionSpace(), 1));
	ExpectSpaceHoldsOrigin(spSys->getPositionSpace());

	// Only the live ones count: with the far particle dead the box shrinks back round
	// the cube, and the others keep their places.
	lParts[5]->setAlive(false);
	spSys->refitSpaces();
	EXPECT_LT(spSys->getPositionSpace().m_Max[0], 50.0f);
	for (size_t i = 0; i < lParts.size(); i++)
		if (i != 5)
		{
			EXPECT_NEAR(Position(*spSys, *lParts[i]).x, lPos[i].x, 0.05f) << i; // the grown space held it to 1/64
		}
	ExpectSpaceHoldsOrigin(spSys->getPositionSpace());
}

TEST(VavSystem, CollisionPassOnAPlane)
{
	for (int bWithFloor = 0; bWithFloor < 2; bWithFloor++)
	{
		std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, CVec3Dfp32(1, 0, 2), CVec3Dfp32(1, 0, -3)));
		if (bWithFloor)
			spSys->getCollisionList()->add(new CFloorPrim);
		spSys->update(0.25f); // T = 1: from (1, 0, 2) to (2, 0, -1)
		for (CVavParticle* p : Walk(*spSys))
		{
			if (!bWithFloor)
			{
				ExpectNear3(Position(*spSys, *p), CVec3Dfp32(2, 0, -1), 1e-3f, "through");
				ExpectNear3(Velocity(*spSys, *p), CVec3Dfp32(1, 0, -3), 1e-3f, "through");
				continue;
			}
			// Hit where the path crosses z = 0: (2, 0, -1) - (1/3) (1, 0, -3) = (5/3, 0, 0);
			// 1.001 out along the normal, the normal velocity -3 reversed at 0.25.
			ExpectNear3(Position(*spSys, *p), CVec3Dfp32(5.0f / 3.0f, 0, 1.001f), 1e-3f, "bounced");
			ExpectNear3(Velocity(*spSys, *p), CVec3Dfp32(1, 0, 0.75f), 1e-3f, "bounced");
		}
	}
}

TEST(VavSystem, RenderNeedsARendererAndDrawsWhatItStepped)
{
	const CMat4Dfp32 M = [] {
		CMat4Dfp32 m;
		m.Unit();
		return m;
	}();
	std::unique_ptr<CVavBasic> spSys(MakeSystem(0, 10, 120.0f, kZero, CVec3Dfp32(1, 0, 0)));
	EXPECT_FALSE(spSys->render(nullptr, nullptr, nullptr, M, M, 0.5f));
	EXPECT_EQ(spSys->m_pParticles->Count(), 0);
	EXPECT_EQ(spSys->m_SpawnAccum, 0.0f);

	CRecordingRenderer* pR = new CRecordingRenderer(spSys.get());
	spSys->setRenderer(pR);
	EXPECT_TRUE(spSys->render(nullptr, nullptr, nullptr, M, M, 0.25f));
	EXPECT_EQ(pR->m_nRendered, 1);
	EXPECT_EQ(int(pR->m_lInfos.size()), spSys->getLiveCount());
	EXPECT_EQ(spSys->getLiveCount(), 5); // 6 spawned, the oldest not stepped
	for (const CVavParticleInfo& I : pR->m_lInfos)
	{
		EXPECT_EQ(I.colour, 0xFFFFFFFFu);
		EXPECT_EQ(I.size, 1.0f);
		EXPECT_EQ(I.rotation, 0.0f);
	}

	// Size and colour curves over the life: size = 2 x curve, channels x 255.
	spSys->setSizeCurve(new CFastBezier(0.25f, 0.25f, 0.25f, 0.25f));
	const fp32 lCol[16] = {1, 0.5f, 0, 0.2f, 1, 0.5f, 0, 0.2f, 1, 0.5f, 0, 0.2f, 1, 0.5f, 0, 0.2f};
	spSys->setColorCurve(new CFastBezierVec4D(lCol));
	spSys->render(nullptr, nullptr, nullptr, M, M, 0.25f);
	ASSERT_FALSE(pR->m_lInfos.empty());
	EXPECT_EQ(pR->m_lInfos[0].size, 0.5f);
	EXPECT_EQ(pR->m_lInfos[0].colour, 0x33FF7F00u);
}

TEST(VavSystem, TemplateValuesThatCannotBeHeldAreRefusedOrHeld)
{
	NTestSupport::CConsoleScope Con;
	// A spawn rate of 10^9 spawns at most the limit in one update and drops the rest.
	std::unique_ptr<CVavBasic> spFlood(MakeSystem(0, 50, 1.0e9f, kZero, kZero));
	spFlood->update(2.0f);
	EXPECT_EQ(spFlood->m_pParticles->Count(), 50);
	EXPECT_EQ(spFlood->m_SpawnAccum, 0.0f);
	spFlood->m_SpawnRate = std::numeric_limits<fp32>::infinity();
	spFlood->update(0.5f);
	EXPECT_EQ(spFlood->m_pParticles->Count(), 50);

	// A particle limit beyond what the buffers and renderers hold, or below 0.
	std::unique_ptr<CVavBasic> spHuge(MakeSystem(0, 0x7FFFFFFF, 1.0f, kZero, kZero));
	EXPECT_EQ(spHuge->getMaxParticles(), VAV_MAX_PARTICLES);
	std::unique_ptr<CVavBasic> spNeg(MakeSystem(0, -5, 1.0f, kZero, kZero));
	EXPECT_EQ(spNeg->getMaxParticles(), 0);
	EXPECT_TRUE(Con.Has("\xA7" "cf80WARNING: VAV: NumParts 2147483647 is outside 0..16384, 16384 used."));

	// A mass of 0 or below is refused and 4.0 kept.
	std::unique_ptr<CVavBasic> spMass(MakeSystem(0, 4, 1.0f, kZero, kZero));
	for (fp32 Bad : {0.0f, -1.0f, std::numeric_limits<fp32>::quiet_NaN(), std::numeric_limits<fp32>::infinity()})
	{
		spMass->setMass(Bad);
		EXPECT_EQ(spMass->m_Mass, 4.0f);
		EXPECT_EQ(spMass->m_InvMass, 0.25f);
	}
	EXPECT_TRUE(Con.Has("\xA7" "cf80WARNING: VAV: Mass 0.000000 is not above 0, 4.000000 kept."));
	spMass->setMass(2.0f);
	EXPECT_EQ(spMass->m_InvMass, 0.5f);

	// Life saturates: an Age of 13 lives 65535 / 256 units, a negative Age none.
	CVavSystem::m_pCurrent = spMass.get();
	CVavParticle P;
	P.set(CVec3Dfp32(1, 1, 1), kZero, 13.0f);
	EXPECT_EQ(P.m_Life, 65535);
	P.set(CVec3Dfp32(1, 1, 1), kZero, -2.0f);
	EXPECT_EQ(P.m_Life, 0);
	P.set(CVec3Dfp32(1, 1, 1), kZero, std::numeric_limits<fp32>::quiet_NaN());
	EXPECT_EQ(P.m_Life, 0);
	P.set(CVec3Dfp32(1, 1, 1), kZero, 12.0f);
	EXPECT_EQ(P.m_Life, 61440);

	// Colour channels saturate at 0..255: 1.2 gives 255, not 306's low byte 50.
	const fp32 lCol[16] = {1.2f, -0.5f, 0.5f, 2.0f, 1.2f, -0.5f, 0.5f, 2.0f, 1.2f, -0.5f, 0.5f, 2.0f, 1.2f, -0.5f, 0.5f, 2.0f};
	spMass->setColorCurve(new CFastBezierVec4D(lCol));
	CVavParticleInfo Info;
	spMass->fillParticleInfo(P, Info);
	EXPECT_EQ(Info.colour, 0xFFFF007Fu);

	// Non-finite values keep the old one; huge ones keep the space within its limit.
	std::unique_ptr<CVavBasic> spNan(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, CVec3Dfp32(1, 2, 3), CVec3Dfp32(0, 1, 0)));
	CVavParticle* p = Walk(*spNan)[0];
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN(), Inf = std::numeric_limits<fp32>::infinity();
	const CVavParticle Before = *p;
	p->setPosition(CVec3Dfp32(NaN, 0, 0), spNan->getPositionSpace());
	p->setPosition(CVec3Dfp32(0, Inf, 0), spNan->getPositionSpace());
	p->setVelocity(CVec3Dfp32(0, 0, -Inf), spNan->getVelocitySpace());
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(p->m_Pos[i], Before.m_Pos[i]);
		EXPECT_EQ(p->m_Vel[i], Before.m_Vel[i]);
	}
	ExpectSpaceHoldsOrigin(spNan->getPositionSpace());
	p->setPosition(CVec3Dfp32(3.0e30f, -2.0e7f, 5), spNan->getPositionSpace());
	ExpectSpaceHoldsOrigin(spNan->getPositionSpace());
	const CVec3Dfp32 Held = Position(*spNan, *p);
	EXPECT_NEAR(Held.x, VAV_SPACE_LIMIT, 100.0f);
	EXPECT_NEAR(Held.y, -VAV_SPACE_LIMIT, 100.0f);
	EXPECT_NEAR(Held.z, 5.0f, 100.0f);
	// The other particles stayed where they were.
	EXPECT_NEAR(Position(*spNan, *Walk(*spNan)[1]).x, 1.0f, 100.0f);
	// An emitter whose values are not finite spawns nothing that breaks the spaces.
	spNan->setPosEmitter(WithParams(new CVavEmitterPoint, {NaN, Inf, 1e38f}));
	spNan->m_SpawnRate = 100.0f;
	spNan->update(0.25f);
	ExpectSpaceHoldsOrigin(spNan->getPositionSpace());
	for (CVavParticle* q : Walk(*spNan))
	{
		const CVec3Dfp32 v = Position(*spNan, *q);
		EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
	}
}

TEST(VavSystem, MidpointTemporaryParticleFollowsGrowthAndCarriesNoRotation)
{
	// The first evaluation throws the real particle far out of the space while the
	// midpoint step's temporary copy exists: the copy is re-packed with the others, so
	// the second force computation sees it where it was (x = 1, not moving).
	std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST | VAV_SYSTEM_MIDPOINT, 4, 0.0f, CVec3Dfp32(1, 0, 0), kZero));
	CProbeMod* pProbe = new CProbeMod;
	spSys->addModifier(pProbe);
	spSys->update(0.25f);
	ASSERT_TRUE(pProbe->m_bSeenTemp);
	EXPECT_NEAR(pProbe->m_TempPos.x, 1.0f, 0.05f);
	EXPECT_GT(spSys->getPositionSpace().m_Max[0], 1000.0f);

	// Rotation on the real particle twice per force computation (T and T / 2); the
	// temporary is a plain particle and is not written. Expando (1, 0, 0) twice: both
	// half steps accelerate by 2, so v = 2 and x = 1 + 2.
	std::unique_ptr<CVavBasic> spRot(
		MakeSystem(VAV_SYSTEM_BURST | VAV_SYSTEM_MIDPOINT | VAV_SYSTEM_ROTATING, 4, 0.0f, CVec3Dfp32(1, 0, 0), kZero));
	spRot->addModifier(WithParams(new CVavRotationMod, {0.5f}));
	spRot->addModifier(WithParams(new CExpandoPointMod, {0, 0, 0, 1}));
	spRot->update(0.25f);
	for (CVavParticle* p : Walk(*spRot))
	{
		EXPECT_NEAR(Velocity(*spRot, *p).x, 2.0f, 1e-3f);
		EXPECT_NEAR(Position(*spRot, *p).x, 3.0f, 1e-3f);
		EXPECT_NEAR(static_cast<CVavParticleRot*>(p)->getRotation(), 0.75f, 1e-6f);
	}
}

TEST(VavSystem, SeededSystemsRepeatFrameForFrameWithoutAllocating)
{
	auto Build = [] {
		CVavBasic* pSys = new CVavBasic;
		pSys->setPosEmitter(WithParams(new CVavEmitterSphere, {0, 0, 1, 360, 360, 1, 0, 0, 3}));
		CVavEmitterSpray* pSpray = WithParams(new CVavEmitterSpray, {0, 0, 1, 2, 0.5f});
		pSpray->setEnvelope(VAV_ENVELOPE_PERIOD, 3, "0.5,2,1,0.2,0.3,0.1,0,0");
		pSys->setDirEmitter(pSpray);
		pSys->addModifier(WithParams(new CVavAttractorMod, {0, 0, 4, 6, 0.5f, 1}));
		pSys->addModifier(WithParams(new CVavVortexMod, {0, 0, 0, 8, 0, 0, 0.3f, 0}));
		pSys->addModifier(WithParams(new CVavPerlinMod, {0.3f, 0.5f, 0.1f, 0, 0, 3}));
		pSys->addModifier(WithParams(new CVavRotationMod, {1}));
		pSys->addModifier(WithParams(new CVavDirectionMod, {0, 0, -0.2f}));
		pSys->setSizeCurve(new CFastBezier(0.1f, 0.5f, 0.5f, 0.0f));
		pSys->setFlags(VAV_SYSTEM_RETAINED | VAV_SYSTEM_ROTATING);
		pSys->init(200, 400.0f, 1.5f, 0.04f, kZero, kZero, kZero, kZero);
		pSys->setMass(4.0f);
		pSys->setRenderer(new CRecordingRenderer(pSys));
		return pSys;
	};
	CMat4Dfp32 M;
	M.Unit();
	std::vector<std::vector<CVavParticleInfo>> lFrames;
	MRTC_SRand(1);
	{
		std::unique_ptr<CVavBasic> spA(Build());
		CRecordingRenderer* pR = static_cast<CRecordingRenderer*>(spA->m_pRenderer);
		pR->m_lInfos.reserve(256);
		spA->render(nullptr, nullptr, nullptr, M, M, 0.05f);
		lFrames.push_back(pR->m_lInfos);
		// A step allocates nothing (the recorder's vector holds its capacity).
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		for (int i = 0; i < 40; i++)
			spA->update(0.05f);
		EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
		for (int i = 0; i < 30; i++)
		{
			spA->render(nullptr, nullptr, nullptr, M, M, 0.05f + 0.01f * fp32(i % 3));
			lFrames.push_back(pR->m_lInfos);
		}
		EXPECT_GT(spA->getLiveCount(), 50);
	}
	MRTC_SRand(1);
	std::unique_ptr<CVavBasic> spB(Build());
	CRecordingRenderer* pR = static_cast<CRecordingRenderer*>(spB->m_pRenderer);
	spB->render(nullptr, nullptr, nullptr, M, M, 0.05f);
	ASSERT_EQ(pR->m_lInfos.size(), lFrames[0].size());
	for (int i = 0; i < 40; i++)
		spB->update(0.05f);
	for (int i = 0; i < 30; i++)
	{
		spB->render(nullptr, nullptr, nullptr, M, M, 0.05f + 0.01f * fp32(i % 3));
		const std::vector<CVavParticleInfo>& A = lFrames[size_t(i) + 1];
		ASSERT_EQ(pR->m_lInfos.size(), A.size()) << "frame " << i;
		for (size_t k = 0; k < A.size(); k++)
		{
			const CVavParticleInfo& a = A[k];
			const CVavParticleInfo& b = pR->m_lInfos[k];
			ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.rotation == b.rotation && a.size == b.size &&
						a.colour == b.colour)
				<< "frame " << i << " particle " << k;
		}
	}
}

TEST(VavSystem, AgeAndLifeAreEightEightFixedPointHeldInSixteenBits)
{
	// Set stores value x 256 truncated; get gives the stored value / 256. What does not
	// fit (below zero, NaN, past 65535 / 256) is held at the nearer end, never wrapped.
	struct SCase
	{
		fp32 m_Set;
		fp32 m_Get;
	};
	const fp32 kNaN = std::numeric_limits<fp32>::quiet_NaN();
	const SCase lCases[] = {
		{0.0f, 0.0f},
		{1.0f, 1.0f},
		{1.5f, 1.5f},
		{3.0f / 512.0f, 1.0f / 256.0f}, // 1.5 steps truncate to one
		{1.0f / 512.0f, 0.0f},
		{255.99609375f, 255.99609375f}, // 65535 / 256, the largest held
		{256.0f, 65535.0f / 256.0f},
		{1e9f, 65535.0f / 256.0f},
		{-1.0f, 0.0f},
		{kNaN, 0.0f},
	};
	for (const SCase& C : lCases)
	{
		CVavParticle P;
		EXPECT_FALSE(P.getAlive());
		P.setAge(C.m_Set);
		P.setLife(C.m_Set);
		EXPECT_EQ(P.getAge(), C.m_Get) << C.m_Set;
		EXPECT_EQ(P.getLife(), C.m_Get) << C.m_Set;
		P.setAlive(true);
		EXPECT_TRUE(P.getAlive());
	}
}

TEST(VavSystem, BasePrimitiveNeverCollidesAndTheListChainsEveryPrimitive)
{
	// The base primitive holds no point, is crossed by no ray and has the zero normal.
	const CVavCollisionPrim Base;
	fp32 t = 7.0f;
	CVec3Dfp32 n(1, 1, 1);
	EXPECT_FALSE(Base.contains(CVec3Dfp32(0, 0, -1)));
	EXPECT_FALSE(Base.intersect(CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, -1), t));
	Base.normal(n, CVec3Dfp32(0, 0, 0));
	ExpectNear3(n, kZero, 0.0f, "base normal");

	// A list of a base primitive, the floor and another base primitive: the pass asks each
	// in turn, the base ones change nothing, the floor bounces as on its own.
	std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, CVec3Dfp32(1, 0, 2), CVec3Dfp32(1, 0, -3)));
	CVavCollisionList* pList = spSys->getCollisionList();
	ASSERT_NE(pList, nullptr);
	pList->add(nullptr); // nothing to add
	pList->add(new CVavCollisionPrim);
	pList->add(new CFloorPrim);
	pList->add(new CVavCollisionPrim);
	spSys->update(0.25f);
	const std::vector<CVavParticle*> lParts = Walk(*spSys);
	EXPECT_FALSE(lParts.empty());
	for (CVavParticle* p : lParts)
	{
		ExpectNear3(Position(*spSys, *p), CVec3Dfp32(5.0f / 3.0f, 0, 1.001f), 1e-3f, "bounced");
		ExpectNear3(Velocity(*spSys, *p), CVec3Dfp32(1, 0, 0.75f), 1e-3f, "bounced");
	}
	// The list owns its three primitives: the system's destruction frees them (the
	// sanitizer build sees a leak or a double free otherwise).
}

TEST(VavSystem, SettingTheSameEmitterOrCurveAgainKeepsIt)
{
	// Handing a system the emitter or curve it already owns must not free it.
	std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, 2, 0.0f, CVec3Dfp32(3, 0, 0), CVec3Dfp32(0, 1, 0)));
	CVavPosEmitter* pPos = spSys->m_pPosEmitter;
	CVavDirEmitter* pDir = spSys->m_pDirEmitter;
	ASSERT_NE(pPos, nullptr);
	ASSERT_NE(pDir, nullptr);
	spSys->setPosEmitter(pPos);
	spSys->setDirEmitter(pDir);
	CFastBezier* pSize = new CFastBezier;
	CFastBezierVec4D* pColor = new CFastBezierVec4D;
	spSys->setSizeCurve(pSize);
	spSys->setColorCurve(pColor);
	spSys->setSizeCurve(pSize);
	spSys->setColorCurve(pColor);
	spSys->addModifier(nullptr);
	EXPECT_EQ(spSys->m_pPosEmitter, pPos);
	EXPECT_EQ(spSys->m_pDirEmitter, pDir);
	EXPECT_EQ(spSys->m_pSizeCurve, pSize);
	EXPECT_EQ(spSys->m_pColorCurve, pColor);
	// The kept emitters still spawn where they say.
	spSys->update(0.25f);
	for (CVavParticle* p : Walk(*spSys))
		ExpectNear3(Position(*spSys, *p), CVec3Dfp32(3, 1, 0), 1e-3f, "spawned");
}

TEST(VavSystem, RetainedPositionRefusesAValueThatIsNotFinite)
{
	std::unique_ptr<CVavBasic> spSys(
		MakeSystem(VAV_SYSTEM_BURST | VAV_SYSTEM_RETAINED, 2, 0.0f, CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, 0, 1)));
	const std::vector<CVavParticle*> lParts = Walk(*spSys);
	ASSERT_FALSE(lParts.empty());
	const CFixedSpace& Space = spSys->getPositionSpace();
	CVec3Dfp32 Before, After;
	lParts[0]->getRetainedPosition(Before, Space);
	ExpectNear3(Before, CVec3Dfp32(2, 0, 0), 1e-3f, "spawn position kept");
	const fp32 kInf = std::numeric_limits<fp32>::infinity();
	lParts[0]->setRetainedPosition(CVec3Dfp32(kInf, 0, 0), Space);
	lParts[0]->setRetainedPosition(CVec3Dfp32(0, std::numeric_limits<fp32>::quiet_NaN(), 0), Space);
	lParts[0]->getRetainedPosition(After, Space);
	ExpectNear3(After, Before, 0.0f, "unchanged");
}

TEST(VavSystem, WithoutABufferOrACurrentSystemNothingIsTouched)
{
	// A system never initialised has no ring: no particles to walk or hand out.
	std::unique_ptr<CVavBasic> spSys(new CVavBasic);
	EXPECT_EQ(spSys->firstParticle(), nullptr);
	EXPECT_EQ(spSys->newParticle(), nullptr);
	EXPECT_EQ(spSys->nextParticle(nullptr), nullptr);

	// The particle operations that read the current system's spaces do nothing
	// without one.
	std::unique_ptr<CVavBasic> spLive(MakeSystem(VAV_SYSTEM_BURST, 2, 0.0f, CVec3Dfp32(3, 0, 0), CVec3Dfp32(0, 1, 0)));
	const std::vector<CVavParticle*> lParts = Walk(*spLive);
	ASSERT_FALSE(lParts.empty());
	CVavParticle& P = *lParts[0];
	const CVec3Dfp32 Pos = Position(*spLive, P), Vel = Velocity(*spLive, P);
	const fp32 Life = P.getLife();
	CVavSystem* pWas = CVavSystem::m_pCurrent;
	CVavSystem::m_pCurrent = nullptr;
	P.set(CVec3Dfp32(50, 50, 50), CVec3Dfp32(9, 9, 9), 3.0f);
	P.integrateEuler(CVec3Dfp32(100, 0, 0), 1.0f, 1.0f);
	CVavSystem::m_pCurrent = pWas;
	EXPECT_EQ(Position(*spLive, P), Pos);
	EXPECT_EQ(Velocity(*spLive, P), Vel);
	EXPECT_EQ(P.getLife(), Life);
}
