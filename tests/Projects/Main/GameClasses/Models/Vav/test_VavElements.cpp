// The emitters and modifiers of the particle-effect engine: each kind's algorithm at
// the cases worked by hand, their envelopes and their descriptor texts.
#include "VavTestSupport.h"

#include "MMisc.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>

using namespace vav;
using namespace NVavTest;

namespace
{
const CVec3Dfp32 kZero(0, 0, 0);

fp32 Draw()
{
	return fp32(MRTC_Rand()) * 3.0518509e-05f;
}

void ExpectNear3(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol, const std::string& _What)
{
	EXPECT_NEAR(_a.x, _b.x, _Tol) << _What;
	EXPECT_NEAR(_a.y, _b.y, _Tol) << _What;
	EXPECT_NEAR(_a.z, _b.z, _Tol) << _What;
}

// A burst system of four particles at _Pos (retained and rotating as the flags say);
// the modifier joins it and is evaluated on the first particle the walk visits.
struct CModFixture
{
	std::unique_ptr<CVavBasic> m_spSys;
	CVavParticle* m_pP;
	CModFixture(int32 _Flags, const CVec3Dfp32& _Pos)
		: m_spSys(MakeSystem(VAV_SYSTEM_BURST | _Flags, 4, 0.0f, _Pos, kZero)), m_pP(Walk(*m_spSys)[0])
	{
	}
	CVec3Dfp32 Evaluate(CVavModifier* _pMod, fp32 _T)
	{
		if (!_pMod->m_pOwner)
			m_spSys->addModifier(_pMod);
		CVavSystem::m_pCurrent = m_spSys.get();
		CVec3Dfp32 Out;
		_pMod->evaluate(Out, *m_pP, _T);
		return Out;
	}
	CVec3Dfp32 Pos() const { return Position(*m_spSys, *m_pP); }
	// The step of the position space's widest axis, the precision of a position.
	fp32 Tol() const
	{
		const CFixedSpace& S = m_spSys->getPositionSpace();
		return 2.0f * std::fmax(Step(S, 0), std::fmax(Step(S, 1), Step(S, 2))) + 1e-5f;
	}
};
} // namespace

TEST(VavEmitters, PositionsAndDirectionsAtTheEdgeCases)
{
	MRTC_SRand(3);
	// A cube of sizes 0 gives its centre.
	CVavEmitterCube* pCube = WithParams(new CVavEmitterCube, {1, -2, 3, 0, 0, 0});
	for (int i = 0; i < 5; i++)
	{
		CVec3Dfp32 v;
		pCube->generatePosition(v);
		ExpectNear3(v, CVec3Dfp32(1, -2, 3), 0.0f, "cube of size 0");
	}
	// Three draws in x, y, z order: p + r x 2 h - h.
	WithParams(pCube, {1, -2, 3, 2, 4, 8});
	MRTC_SRand(11);
	const fp32 r0 = Draw(), r1 = Draw(), r2 = Draw();
	MRTC_SRand(11);
	CVec3Dfp32 v;
	pCube->generatePosition(v);
	ExpectNear3(v, CVec3Dfp32(1 + r0 * 4 - 2, -2 + r1 * 8 - 4, 3 + r2 * 16 - 8), 1e-6f, "cube draws");
	delete pCube;

	// A sphere with inner angles 0 gives points on p5 (-1, 0, 0) .. p8 (-1, 0, 0)
	// about the centre.
	CVavEmitterSphere* pSphere = WithParams(new CVavEmitterSphere, {10, 1, -1, 0, 0, 2, 90, 90, 5});
	pSphere->update(0.5f);
	EXPECT_NEAR(pSphere->m_OuterX, 1.5707964f, 1e-6f);
	for (int i = 0; i < 20; i++)
	{
		pSphere->generatePosition(v);
		EXPECT_GE(v.x, 10.0f - 5.0f - 1e-5f);
		EXPECT_LE(v.x, 10.0f - 2.0f + 1e-5f);
		EXPECT_NEAR(v.y, 1.0f, 1e-6f);
		EXPECT_NEAR(v.z, -1.0f, 1e-6f);
	}
	// Turned by a quarter turn about Z the segment runs along -y.
	pSphere->rotate(0, 0, 0.25f);
	pSphere->generatePosition(v);
	EXPECT_NEAR(v.x, 10.0f, 1e-5f);
	EXPECT_LE(v.y, 1.0f - 2.0f + 1e-5f);
	EXPECT_GE(v.y, 1.0f - 5.0f - 1e-5f);
	// Angles of 360 spread the points over every direction between the radii.
	pSphere->rotate(0, 0, 0);
	WithParams(pSphere, {0, 0, 0, 360, 360, 2, 0, 0, 5});
	pSphere->update(0.0f);
	int lOctants[8] = {};
	for (int i = 0; i < 400; i++)
	{
		pSphere->generatePosition(v);
		EXPECT_GE(v.Length(), 2.0f - 1e-4f);
		EXPECT_LE(v.Length(), 5.0f + 1e-4f);
		lOctants[(v.x > 0) + 2 * (v.y > 0) + 4 * (v.z > 0)]++;
	}
	for (int o = 0; o < 8; o++)
		EXPECT_GT(lOctants[o], 0) << o;
	delete pSphere;

	// A spray of spread 0: the normalised direction x magnitude; a zero direction: 0.
	CVavEmitterSpray* pSpray = WithParams(new CVavEmitterSpray, {3, 4, 0, 2, 0});
	pSpray->generateDirection(v);
	ExpectNear3(v, CVec3Dfp32(1.2f, 1.6f, 0), 1e-6f, "spray of spread 0");
	WithParams(pSpray, {0, 0, 0, 2, 0});
	pSpray->generateDirection(v);
	ExpectNear3(v, kZero, 0.0f, "spray of a zero direction");
	WithParams(pSpray, {0, 0, 1, 3, 0.5f});
	for (int i = 0; i < 50; i++)
	{
		pSpray->generateDirection(v);
		EXPECT_NEAR(v.Length(), 3.0f, 1e-4f);
		EXPECT_GT(v.z, 0.0f);
	}
	delete pSpray;

	// A direction emitter does not normalise.
	CVavEmitterDir* pDir = WithParams(new CVavEmitterDir, {1, 1, 0, 2});
	pDir->generateDirection(v);
	ExpectNear3(v, CVec3Dfp32(2, 2, 0), 0.0f, "direction (1, 1, 0) x 2");
	// An envelope that cannot be applied changes nothing; a periodic one moves with
	// the emitter's update.
	pDir->setEnvelope(VAV_ENVELOPE_VALUE, 4, "9");
	pDir->setEnvelope(3, 0, "9");
	pDir->setEnvelope(VAV_ENVELOPE_PERIOD, 3, "1,2,1");
	pDir->generateDirection(v);
	EXPECT_NEAR(v.x, 1.0f, 1e-6f); // smooth(0) = 0: magnitude 2 - 1
	pDir->update(0.5f);
	pDir->generateDirection(v);
	EXPECT_NEAR(v.x, 2.0f, 1e-6f);
	EXPECT_EQ(pDir->getNumParams(), 4);
	EXPECT_EQ(pDir->getEnvelope(4), nullptr);
	delete pDir;
}

TEST(VavEmitters, DescriptorTexts)
{
	struct CCase
	{
		std::unique_ptr<CVavPosEmitter> m_spPos;
		std::unique_ptr<CVavDirEmitter> m_spDir;
		int32 m_Type;
		int m_nParams;
		const char* m_pNames;
		const char* m_pKinds;
		const char* m_pRanges;
	};
	CCase lCases[5];
	lCases[0] = {std::make_unique<CVavEmitterPoint>(), nullptr, 1001, 3, "X-Position,Y-Position,Z-Position", "e,e,e", "i,i,i,i,i,i"};
	lCases[1] = {std::make_unique<CVavEmitterSphere>(), nullptr, 1002, 9,
		"X-Position,Y-Position,Z-Position,Inner X-Angle,Inner Y-Angle,Inner Radius,Outer X-Angle,Outer Y-Angle,Outer Radius",
		"e,e,e,e,e,e,e,e,e", "i,i,i,i,i,i,0,360,0,360,0,i,0,360,0,360,0,i"};
	lCases[2] = {std::make_unique<CVavEmitterCube>(), nullptr, 1003, 6, "X-Position,Y-Position,Z-Position,X-Size,Y-Size,Z-Size",
		"e,e,e,e,e,e", "i,i,i,i,i,i,i,i,i,i,i,i"};
	lCases[3] = {nullptr, std::make_unique<CVavEmitterDir>(), 2001, 4, "X-Direction,Y-Direction,Z-Direction,Magnitude", "e,e,e,e",
		"-1,1,-1,1,-1,1,0,32"};
	lCases[4] = {nullptr, std::make_unique<CVavEmitterSpray>(), 2002, 5, "X-Direction,Y-Direction,Z-Direction,Magnitude,Spread",
		"e,e,e,e,e", "-1,1,-1,1,-1,1,0,32,0,360"};
	for (const CCase& C : lCases)
	{
		if (C.m_spPos)
		{
			EXPECT_EQ(C.m_spPos->m_Type, C.m_Type);
			EXPECT_EQ(C.m_spPos->getNumParams(), C.m_nParams);
			EXPECT_STREQ(C.m_spPos->getNames().Str(), C.m_pNames);
			EXPECT_STREQ(C.m_spPos->getKinds().Str(), C.m_pKinds);
			EXPECT_STREQ(C.m_spPos->getRanges().Str(), C.m_pRanges);
			EXPECT_EQ(C.m_spPos->getFormat().Len(), 0);
			for (int i = 0; i < C.m_nParams; i++)
				EXPECT_EQ(C.m_spPos->getEnvelope(i)->evaluate(), 0.0f);
		}
		else
		{
			EXPECT_EQ(C.m_spDir->m_Type, C.m_Type);
			EXPECT_EQ(C.m_spDir->getNumParams(), C.m_nParams);
			EXPECT_STREQ(C.m_spDir->getNames().Str(), C.m_pNames);
			EXPECT_STREQ(C.m_spDir->getKinds().Str(), C.m_pKinds);
			EXPECT_STREQ(C.m_spDir->getRanges().Str(), C.m_pRanges);
			EXPECT_EQ(C.m_spDir->getFormat().Len(), 0);
		}
	}
}

TEST(VavModifiers, EachKindAtTheEdgeCases)
{
	const fp32 T = 0.5f;
	// Attractor, strength 2, a particle a quarter of the radius 4 from the centre:
	// T x 4 x 0.5625 x d = 1.125 (1, 0, 0), outwards with polarity 0, inwards with 1.
	for (int Polarity = 0; Polarity < 2; Polarity++)
	{
		CModFixture F(0, CVec3Dfp32(3, 2, 1));
		const CVec3Dfp32 Out = F.Evaluate(WithParams(new CVavAttractorMod, {2, 2, 1, 4, 2, fp32(Polarity)}), T);
		ExpectNear3(Out, kZero, 0.0f, "attractor returns zero");
		ExpectNear3(F.Pos(), CVec3Dfp32(Polarity ? 1.875f : 4.125f, 2, 1), F.Tol(), "attractor");
	}
	// Outside the radius nothing moves.
	{
		CModFixture F(0, CVec3Dfp32(3, 2, 1));
		const CVavParticle Before = *F.m_pP;
		F.Evaluate(WithParams(new CVavAttractorMod, {-10, 0, 0, 4, 2, 0}), T);
		EXPECT_EQ(F.m_pP->m_Pos[0], Before.m_Pos[0]);
	}
	// A vortex without rotations never moves particles.
	{
		CModFixture F(0, CVec3Dfp32(1, 0.5f, 0));
		const CVavParticle Before = *F.m_pP;
		for (int i = 0; i < 10; i++)
			F.Evaluate(WithParams(new CVavVortexMod, {0, 0, 0, 10, 0, 0, 0, 0}), T);
		for (int a = 0; a < 3; a++)
			EXPECT_EQ(F.m_pP->m_Pos[a], Before.m_Pos[a]);
	}
	// X-rotation 1, polarity 0: a particle close to the centre turns by almost T turns
	// about X (row vector times Rx: y' = y c - z s, z' = y s + z c); polarity 1 hardly.
	for (int Polarity = 0; Polarity < 2; Polarity++)
	{
		CModFixture F(0, CVec3Dfp32(0, 1, 0));
		F.Evaluate(WithParams(new CVavVortexMod, {0, 0, 0, 100, 1, 0, 0, fp32(Polarity)}), 0.25f);
		const fp64 a = 2.0 * M_PI * 0.25 * (Polarity ? 0.01 : 0.99);
		ExpectNear3(F.Pos(), CVec3Dfp32(0, fp32(std::cos(a)), fp32(std::sin(a))), F.Tol(), "vortex");
	}
	// A stabaliser above 1 snaps retained particles to their spawn point and leaves
	// the others; below 1 it pulls them back by s x min(T, 1).
	for (int bRetained = 0; bRetained < 2; bRetained++)
	{
		CModFixture F(bRetained ? VAV_SYSTEM_RETAINED : 0, CVec3Dfp32(1, 1, 1));
		F.m_pP->setPosition(CVec3Dfp32(5, 1, 1), F.m_spSys->getPositionSpace());
		F.Evaluate(WithParams(new CVavStabalizerMod, {1.5f}), T);
		ExpectNear3(F.Pos(), bRetained ? CVec3Dfp32(1, 1, 1) : CVec3Dfp32(5, 1, 1), F.Tol(), "stabaliser 1.5");
		F.m_pP->setPosition(CVec3Dfp32(5, 1, 1), F.m_spSys->getPositionSpace());
		CVavStabalizerMod* pHalf = WithParams(new CVavStabalizerMod, {0.5f});
		F.Evaluate(pHalf, T);
		ExpectNear3(F.Pos(), bRetained ? CVec3Dfp32(4, 1, 1) : CVec3Dfp32(5, 1, 1), F.Tol(), "stabaliser 0.5");
	}
	// Direction and Wind return their vector; Expando Point the magnitude along the
	// unit vector from its centre (zero at the centre).
	{
		CModFixture F(0, CVec3Dfp32(0, 3, 4));
		ExpectNear3(F.Evaluate(WithParams(new CVavDirectionMod, {1, -2, 3}), T), CVec3Dfp32(1, -2, 3), 0.0f, "direction");
		ExpectNear3(F.Evaluate(WithParams(new CVavWindMod, {0.5f, 0, -1, 7, 7}), T), CVec3Dfp32(0.5f, 0, -1), 0.0f, "wind");
		ExpectNear3(F.Evaluate(WithParams(new CExpandoPointMod, {0, 0, 0, 10}), T), CVec3Dfp32(0, 6, 8), 2e-3f, "expando");
		CVavModifier* pAtCentre = WithParams(new CExpandoPointMod, {0, 0, 0, 10});
		CVec3Dfp32 P = F.Pos();
		WithParams(pAtCentre, {P.x, P.y, P.z, 10});
		ExpectNear3(F.Evaluate(pAtCentre, T), kZero, 0.0f, "expando at its centre");
	}
	// Rotation only turns particles that carry a rotation.
	for (int bRot = 0; bRot < 2; bRot++)
	{
		CModFixture F(bRot ? VAV_SYSTEM_ROTATING : 0, CVec3Dfp32(1, 1, 1));
		F.Evaluate(WithParams(new CVavRotationMod, {0.75f}), T);
		CVavParticleInfo Info;
		F.m_spSys->fillParticleInfo(*F.m_pP, Info);
		EXPECT_EQ(Info.rotation, bRot ? 0.375f : 0.0f);
	}
	{
		CModFixture F(VAV_SYSTEM_ROTATING | VAV_SYSTEM_RETAINED, CVec3Dfp32(1, 1, 1));
		F.Evaluate(WithParams(new CVavRotationMod, {-1.0f}), T);
		EXPECT_EQ(static_cast<CVavParticleRetainedRot*>(F.m_pP)->getRotation(), -0.5f);
	}
	// Bezier path: contribution 0 puts the particle on the curve at its life delta
	// (0 here: the first control point), 1 leaves it.
	for (int c = 0; c < 2; c++)
	{
		CModFixture F(0, CVec3Dfp32(1, 1, 1));
		F.Evaluate(WithParams(new CVavBezierMod, {4, 5, 6, 0, 0, 0, 0, 0, 0, 9, 9, 9, fp32(c)}), T);
		ExpectNear3(F.Pos(), c ? CVec3Dfp32(1, 1, 1) : CVec3Dfp32(4, 5, 6), F.Tol(), "bezier path");
	}
	// A height curve of four equal radii keeps its band on a cylinder; a band of zero
	// height takes Radius 1; outside the band nothing moves.
	struct CBand
	{
		const char* m_pName;
		fp32 m_Top, m_Bottom, m_R1, m_R2;
		CVec3Dfp32 m_Expected;
	};
	const CBand lBands[] = {
		{"equal radii", 0, 10, 2, 2, CVec3Dfp32(1.2f, 1.6f, 5)},
		{"zero height", 5, 5, 2, 7, CVec3Dfp32(1.2f, 1.6f, 5)},
		{"below the band", 6, 10, 2, 2, CVec3Dfp32(3, 4, 5)},
		{"Top above Bottom", 10, 0, 2, 2, CVec3Dfp32(3, 4, 5)},
	};
	for (const CBand& B : lBands)
	{
		CModFixture F(0, CVec3Dfp32(3, 4, 5));
		// The band of zero height lies exactly at the particle's stored height.
		const fp32 z = F.Pos().z;
		const fp32 Top = (B.m_Top == B.m_Bottom) ? z : B.m_Top, Bottom = (B.m_Top == B.m_Bottom) ? z : B.m_Bottom;
		F.Evaluate(WithParams(new CHeightCurveMod, {Top, Bottom, B.m_R1, B.m_R2, B.m_R2, B.m_R2, 0}), T);
		ExpectNear3(F.Pos(), B.m_Expected, F.Tol(), B.m_pName);
	}
	// An element whose parameter array was made again smaller reads the missing
	// parameters as 0: an attractor of radius 0 moves nothing.
	{
		CModFixture F(0, CVec3Dfp32(1, 1, 1));
		CVavAttractorMod* pShort = new CVavAttractorMod;
		pShort->createEnvelopes(2);
		EXPECT_EQ(pShort->getNumParams(), 2);
		F.Evaluate(pShort, T);
		ExpectNear3(F.Pos(), CVec3Dfp32(1, 1, 1), F.Tol(), "attractor of two parameters");
	}
}

TEST(VavModifiers, NoiseModifiersOctavesAndBands)
{
	const fp32 T = 0.5f;
	CNoiseHash N;
	const CVec3Dfp32 P0(1.3f, -0.7f, 2.1f);
	// Octaves 0.9 truncate to 0 (plain DNoise), 3 add three octaves; a count beyond
	// the documented range is held at 8.
	struct COctaves
	{
		fp32 m_Param;
		int m_nUsed;
	};
	const COctaves lOctaves[] = {{0.9f, 0}, {3.0f, 3}, {1.0e9f, 8}, {-4.0f, 0}};
	for (const COctaves& O : lOctaves)
	{
		CModFixture F(0, P0);
		const CVec3Dfp32 P = F.Pos();
		CVavPerlinMod* pMod = WithParams(new CVavPerlinMod, {0.5f, 2.0f, 0, 0, 0, O.m_Param});
		F.Evaluate(pMod, T);
		CVec3Dfp32 v;
		if (O.m_nUsed)
			N.DTurbulence(v, P.x * 0.5f, P.y * 0.5f, P.z * 0.5f, O.m_nUsed);
		else
			N.DNoise(v, P.x * 0.5f, P.y * 0.5f, P.z * 0.5f);
		ExpectNear3(F.Pos(), P + v * (T * 2.0f), F.Tol(), CStr("octaves %f", fp64(O.m_Param)).Str());
	}
	// The drift speeds move the noise offset by T x speed each update.
	{
		CVavPerlinMod* pMod = WithParams(new CVavPerlinMod, {0.5f, 2.0f, 1, -2, 0.5f, 1});
		pMod->update(0.25f);
		ExpectNear3(pMod->m_NoiseOffset, CVec3Dfp32(0.25f, -0.5f, 0.125f), 1e-6f, "noise offset");
		delete pMod;
	}
	// Fake cloth: full weight below Top, none above Bottom, a linear blend between,
	// none in a band of zero height (Top = Bottom = the particle's height).
	enum
	{
		BELOW_TOP,
		ABOVE_BOTTOM,
		BLEND,
		ZERO_HEIGHT
	};
	for (int Case = BELOW_TOP; Case <= ZERO_HEIGHT; Case++)
	{
		CModFixture F(0, P0);
		const CVec3Dfp32 P = F.Pos();
		const fp32 lTop[] = {3, -9, 1, P.z}, lBottom[] = {9, 1, 3, P.z};
		const fp32 lWeight[] = {1.0f, 0.0f, (P.z - 3.0f) / (1.0f - 3.0f), 0.0f};
		F.Evaluate(WithParams(new CVavClothFake, {0.5f, 2.0f, 0, 0, 0, 0, lTop[Case], lBottom[Case]}), T);
		CVec3Dfp32 v;
		N.DNoise(v, P.x * 0.5f, P.y * 0.5f, P.z * 0.5f);
		ExpectNear3(F.Pos(), P + v * (T * 2.0f * lWeight[Case]), F.Tol(), CStr("cloth case %d", Case).Str());
	}
}

TEST(VavModifiers, DescriptorTextsCentresAndRadii)
{
	struct CCase
	{
		CVavModifier* m_pMod;
		int32 m_Type;
		int m_nParams;
		const char* m_pNames;
		const char* m_pKinds;
		const char* m_pRanges;
	};
	const CCase lCases[] = {
		{new CVavDirectionMod, 0, 3, "X,Y,Z", "e,e,e", "-32,32,-32,32,-32,32"},
		{new CVavAttractorMod, 1, 6, "X,Y,Z,Radius,Strength,Polarity(0/1)", "e,e,e,e,e,e", "i,i,i,i,i,i,0,i,0,i,0,1"},
		{new CVavVortexMod, 2, 8, "X,Y,Z,Radius,X-Rotation,Y-Rotation,Z-Rotation,Polarity", "e,e,e,e,e,e,e,e",
			"i,i,i,i,i,i,0,i,-32,32,-32,32,-32,32,0,1"},
		{new CVavStabalizerMod, 3, 1, "Strength/Speed", "e", "0,i"},
		{new CVavWindMod, 4, 5, "Direction,Velocity,Turbulence", "e,e,e,e,e", "-32,32,-32,32,-32,32,0,i,0,i"},
		{new CVavRotationMod, 5, 1, "Angular Speed", "e", "-2,2"},
		{new CVavBezierMod, 6, 13,
			"X-ControlPoint 1,Y-ControlPoint 1,Z-ControlPoint 1,X-ControlPoint 2,Y-ControlPoint 2,Z-ControlPoint 2,"
			"X-ControlPoint 3,Y-ControlPoint 3,Z-ControlPoint 3,X-ControlPoint 4,Y-ControlPoint 4,Z-ControlPoint 4,"
			"Contribution",
			"e,e,e,e,e,e,e,e,e,e,e,e,e", "i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,0,1"},
		{new CVavPerlinMod, 7, 6, "Scale(Uniform),Power(Uniform),X-Speed,Y-Speed,Z-Speed,Octaves", "e,e,e,e,e,e",
			"0,1,0,32,i,i,i,i,i,i,0,8"},
		{new CExpandoPointMod, 8, 4, "X-Pos,Y-Pos,Z-Pos,Magnitude", "e,e,e,e", "i,i,i,i,i,i,0,32"},
		{new CHeightCurveMod, 9, 7, "Top,Bottom,Radius 1,Radius 2,Radius 3,Radius 4", "e,e,e,e,e,e", "i,i,i,i,0,i,0,i,0,i,0,i"},
		{new CVavClothFake, 10, 8, "Scale(Uniform),Power(Uniform),X-Speed,Y-Speed,Z-Speed,Octaves,Top,Bottom",
			"e,e,e,e,e,e,e,e", "0,1,0,32,i,i,i,i,i,i,0,8,i,i,i,i"},
	};
	for (const CCase& C : lCases)
	{
		std::unique_ptr<CVavModifier> sp(C.m_pMod);
		EXPECT_EQ(sp->m_Type, C.m_Type);
		EXPECT_EQ(sp->getNumParams(), C.m_nParams) << C.m_pNames;
		EXPECT_STREQ(sp->getNames().Str(), C.m_pNames);
		EXPECT_STREQ(sp->getKinds().Str(), C.m_pKinds);
		EXPECT_STREQ(sp->getRanges().Str(), C.m_pRanges);
		EXPECT_EQ(sp->getFormat().Len(), 0);
		WithParams(sp.get(), {1, 2, 3, 4, 5});
		CVec3Dfp32 c;
		sp->getCenter(c);
		const bool bCentred = (C.m_Type == 1 || C.m_Type == 2 || C.m_Type == 8);
		ExpectNear3(c, bCentred ? CVec3Dfp32(1, 2, 3) : CVec3Dfp32(666, 666, 666), 0.0f, C.m_pNames);
		EXPECT_EQ(sp->getRadius(), bCentred ? 4.0f : 1.0f) << C.m_pNames;
		// Without an owner a modifier that moves particles leaves them alone.
		CVavParticle P;
		CVec3Dfp32 Out;
		sp->evaluate(Out, P, 0.5f);
		EXPECT_EQ(P.m_Pos[0], 0);
	}
}
