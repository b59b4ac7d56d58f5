// Lights and world light states: construction, the appending rules and their
// failures, both culling copies with their ranking, moving lights into model space,
// diffuse and specular vertex lighting by each light type (values worked out by hand
// from the lighting formulas), chunking, and the render-context lights.
#include "CollisionTestSupport.h"
#include "ConsoleScope.h"
#include "TestSupport.h"
#include "TestViewClip.h"
#include "XRLight.h"
#include "XRModel.h"
#include "Raster/MRC_Light.h"
#include "Raster/MXR_VBManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace NCollisionTest;
using namespace NTestSupport;

namespace
{
// A chain of light volumes that each answer a fixed light.
class CFixedVolume : public CXR_LightVolume
{
public:
	CFixedVolume* m_pNext = nullptr;
	CVec3Dfp32 m_Dir, m_Color;
	fp32 m_Ambient = 0;
	const CXR_LightID* m_pSeenIDs = nullptr;

	CXR_LightVolume* GetNext() override { return m_pNext; }
	const CXR_LightVolume* GetNext() const override { return m_pNext; }
	fp32 Light_EvalVertex(const CXR_LightID* _pIDs, const CVec3Dfp32&, CVec3Dfp32& _Dir, CVec3Dfp32& _Color) override
	{
		m_pSeenIDs = _pIDs;
		_Dir = m_Dir;
		_Color = m_Color;
		return m_Ambient;
	}
	void Light_Vertex(CPixel32& _Color, const CVec3Dfp32&) override { _Color = CPixel32(0); }
	void Light_Array(CPixel32*, const CVec3Dfp32*, int) override {}
};

CXR_Light Light(int _Type, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range = 100.0f,
	const CVec3Dfp32& _Dir = CVec3Dfp32(0, 0, 0))
{
	CXR_Light L(_Pos, _Color, _Range, 0, _Type);
	L.m_Direction = _Dir;
	return L;
}

// The colour one vertex gets from one light.
uint32 LitOne(const CXR_Light& _L, const CVec3Dfp32& _V, const CVec3Dfp32* _pN, fp32 _s = 1.0f, int _Alpha = 0)
{
	CPixel32 c(0xDEADBEEF);
	CXR_WorldLightState::LightDiffuse(&_L, 1, &_V, _pN, 0, &c, _Alpha, _s);
	return c;
}

// Channels within one of the expected (the converter rounds, the root is approximate).
void ExpectRGB(uint32 _c, int _r, int _g, int _b, int _a = 0)
{
	EXPECT_EQ(int(_c >> 24), _a);
	EXPECT_NEAR(int((_c >> 16) & 255), _r, 1) << std::hex << _c;
	EXPECT_NEAR(int((_c >> 8) & 255), _g, 1) << std::hex << _c;
	EXPECT_NEAR(int(_c & 255), _b, 1) << std::hex << _c;
}

std::vector<CVec3Dfp32> Positions(const CXR_WorldLightState& _S, bool _bDynamic)
{
	std::vector<CVec3Dfp32> l;
	const int n = _bDynamic ? _S.m_nDynamic : _S.m_nStatic;
	for (int i = 0; i < n; i++)
		l.push_back((_bDynamic ? _S.m_lDynamic : _S.m_lStatic)[i].m_Pos);
	return l;
}
} // namespace

TEST(Light, ConstructionClampsAndPacks)
{
	const CXR_Light Default;
	EXPECT_EQ(Default.m_Flags, 0x0008);
	EXPECT_EQ(Default.m_Type, 0);
	EXPECT_EQ(Default.m_ColorPacked, 0x00FFFFFFu);
	EXPECT_EQ(Default.m_Range, 512.0f);
	EXPECT_EQ(Default.m_RangeInv, 1.0f / 512.0f);
	EXPECT_EQ(Default.m_pNext, nullptr);

	const CXR_Light L(CVec3Dfp32(1, 2, 3), CVec3Dfp32(2.0f, -1.0f, 0.5f), 64.0f, 0x0100, 2);
	EXPECT_EQ(L.m_Flags, 0x0108);
	EXPECT_EQ(L.m_Type, 2);
	ExpectVec(L.m_Pos, 1, 2, 3);
	ExpectVec(L.m_TransformedPos, 1, 2, 3);
	ExpectVec(L.m_Color, 1.0f, 0.0f, 0.5f);
	EXPECT_EQ(L.m_ColorPacked, 0x00FF007Fu); // 0.5 x 255 = 127.5, truncated
	EXPECT_EQ(L.m_RangeInv, 1.0f / 64.0f);
	EXPECT_EQ(L.m_iLight, 0);

	// A light of no range gets no infinite inverse.
	EXPECT_EQ(CXR_Light(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0.0f, 0, 0).m_RangeInv, 0.0f);
}

TEST(Light, AppendingLightIDsAndFailures)
{
	CConsoleScope Console;
	CXR_WorldLightState Uncreated;
	for (const char* pWhere : {"AddDynamic", "AddStatic", "AddLightVolume"})
	{
		std::string Message;
		const std::string Function = FunctionOf(
			[&] {
				if (std::string(pWhere) == "AddDynamic")
					Uncreated.AddDynamic(CXR_Light());
				else if (std::string(pWhere) == "AddStatic")
					Uncreated.AddStatic(CXR_Light());
				else
					Uncreated.AddLightVolume(nullptr, CVec3Dfp32(0, 0, 0));
			},
			&Message);
		EXPECT_NE(Function.find(pWhere), std::string::npos) << Function;
		EXPECT_EQ(Message, "Object has not been initialized.");
	}

	CXR_WorldLightState S;
	S.Create(4, 1, 1);
	EXPECT_EQ(S.GetFirst(), nullptr);
	S.AddDynamic(CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);
	S.AddDynamic(CVec3Dfp32(2, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0); // full: silently ignored
	EXPECT_EQ(S.GetNumDynamic(), 1);
	EXPECT_TRUE(Console.m_lLines.empty());

	// Light-ID colours: every channel limited to 0..255, ID 0 and IDs out of range
	// ignored; a static light by ID is scaled by its colour.
	S.SetLightIDColor(1, CVec3Dfp32(-1.0f, 2.0f, 0.5f));
	EXPECT_EQ(S.m_lLightIDs[1].m_Color, 0x0000FF7Fu);
	S.SetLightIDColor(0, CVec3Dfp32(0, 0, 0));
	S.SetLightIDColor(4, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(S.m_lLightIDs[0].m_Color, 0x00FFFFFFu);
	S.AddStatic(4, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);
	S.AddStatic(-1, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);
	EXPECT_EQ(S.GetNumStatic(), 0);
	S.AddStatic(1, CVec3Dfp32(3, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);
	ASSERT_EQ(S.GetNumStatic(), 1);
	ExpectVec(S.m_lStatic[0].m_Color, 0.0f, 1.0f, 127.0f / 255.0f);

	// A full static list warns.
	S.AddStatic(CXR_Light());
	EXPECT_TRUE(Console.Has("\xA7" "cf80WARNING: Too many static lights. ( > 1)"));
	EXPECT_EQ(S.GetNumStatic(), 1);

	// Links: dynamic first, then static.
	S.InitLinks();
	ASSERT_EQ(S.GetFirst(), &S.m_lDynamic[0]);
	EXPECT_EQ(S.m_lDynamic[0].m_pNext, &S.m_lStatic[0]);
	EXPECT_EQ(S.m_lStatic[0].m_pNext, nullptr);
	S.Clear();
	EXPECT_EQ(S.GetFirst(), nullptr);
	EXPECT_EQ(S.m_lLightIDs[1].m_Color, 0x0000FF7Fu);
}

TEST(Light, LightVolumesBecomeStaticLights)
{
	CConsoleScope Console;
	CFixedVolume A, B;
	A.m_pNext = &B;
	A.m_Dir = CVec3Dfp32(0, 0, 1);
	A.m_Color = CVec3Dfp32(0.5f, 1.0f, 2.0f);
	A.m_Ambient = 0.25f;
	B.m_Color = CVec3Dfp32(0.1f, 0.1f, 0.1f);
	CXR_WorldLightState S;
	S.Create(8, 2, 1);
	S.AddLightVolume(&A, CVec3Dfp32(5, 5, 5));
	ASSERT_EQ(S.GetNumStatic(), 1); // the second volume finds no room
	EXPECT_TRUE(Console.Has("\xA7" "cf80WARNING: Too many static lights. ( > 1)"));
	const CXR_Light& L = S.m_lStatic[0];
	EXPECT_EQ(L.m_Type, CXR_LIGHTTYPE_LIGHTVOLUME);
	EXPECT_EQ(L.m_Flags, 0);
	EXPECT_EQ(L.m_Range, 0.25f);
	EXPECT_EQ(L.m_ColorPacked, 0x007FFFFFu);
	ExpectVec(L.m_Direction, 0, 0, 1);
	EXPECT_EQ(A.m_pSeenIDs, S.m_lLightIDs.GetBasePtr());
	S.AddLightVolume(nullptr, CVec3Dfp32(0, 0, 0)); // no chain: nothing
}

TEST(Light, CopyAndCullByView)
{
	CConsoleScope Console;
	CXR_WorldLightState Src;
	Src.Create(16, 4, 4);
	Src.SetLightIDColor(3, CVec3Dfp32(1, 0, 0));
	for (fp32 x : {-50.0f, 10.0f, 20.0f, 30.0f})
		Src.AddDynamic(CVec3Dfp32(x, 0, 0), CVec3Dfp32(1, 1, 1), 20.0f, 0, 0);
	Src.AddStatic(CXR_Light(CVec3Dfp32(40, 0, 0), CVec3Dfp32(1, 1, 1), 20.0f, 0, 0));

	// The clip drops the light at x = -50; the rest go in order and are linked.
	CTestViewClip Clip;
	CXR_WorldLightState Dst;
	Dst.Create(256, 4, 4);
	Dst.CopyAndCull(&Src, &Clip);
	ASSERT_EQ(Positions(Dst, true).size(), 3u);
	EXPECT_EQ(Dst.m_lDynamic[0].m_Pos.k[0], 10.0f);
	EXPECT_EQ(Dst.m_nStatic, 1);
	int nLinked = 0;
	for (const CXR_Light* p = Dst.GetFirst(); p; p = p->m_pNext)
		nLinked++;
	EXPECT_EQ(nLinked, 4);
	EXPECT_EQ(Dst.m_lLightIDs.Len(), 16);
	EXPECT_EQ(Dst.m_lLightIDs[3].m_Color, 0x00FF0000u);
	EXPECT_TRUE(Console.m_lLines.empty());

	// A smaller state keeps what fits and says so instead of failing.
	CXR_WorldLightState Small;
	Small.Create(4, 2, 0);
	Small.CopyAndCull(&Src, nullptr);
	EXPECT_EQ(Small.m_nDynamic, 2);
	EXPECT_EQ(Small.m_nStatic, 0);
	EXPECT_EQ(Console.m_lLines.size(), 1u);
}

TEST(Light, CopyAndCullBySphere)
{
	CXR_WorldLightState Src;
	Src.Create(4, 8, 8);
	// r = 10 and range 20: a light exactly 30 away does not reach; 29.9 does.
	Src.AddDynamic(CVec3Dfp32(30, 0, 0), CVec3Dfp32(1, 1, 1), 20.0f, 0, 0);
	Src.AddDynamic(CVec3Dfp32(0, 29.9f, 0), CVec3Dfp32(1, 1, 1), 20.0f, 0, 0);
	CXR_WorldLightState Dst;
	Dst.Create(4, 4, 4);
	Dst.CopyAndCull(&Src, 10.0f, CVec3Dfp32(0, 0, 0), 4, 4);
	ASSERT_EQ(Dst.m_nDynamic, 1);
	EXPECT_EQ(Dst.m_lDynamic[0].m_Pos.k[1], 29.9f);
	// Inside its range the distance is capped at the range: value 0.
	EXPECT_EQ(Dst.m_lDynamic[0].m_SortValue, 0.0f);

	// Ranking with room for one of each kind: value = (2G + R + B) (1 - d / range).
	Src.Clear();
	Src.AddDynamic(CVec3Dfp32(5, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);      // 4 x 0.5 = 2
	Src.AddDynamic(CVec3Dfp32(0, 5, 0), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);      // a tie: dropped
	Src.AddDynamic(CVec3Dfp32(0, 0, 2), CVec3Dfp32(1, 1, 1), 10.0f, 0, 0);      // 4 x 0.8: replaces
	Src.AddDynamic(CVec3Dfp32(0, 0, -1), CVec3Dfp32(0.1f, 0.1f, 0.1f), 10.0f, 0, 0); // weaker: dropped
	Src.AddStatic(CXR_Light(CVec3Dfp32(1, 1, 1), CVec3Dfp32(1, 0, 0), 10.0f, 0, 0));
	Src.AddStatic(CXR_Light(CVec3Dfp32(2, 2, 2), CVec3Dfp32(1, 0, 0), 10.0f, 0, 0));
	Dst.Create(4, 4, 4);
	Dst.CopyAndCull(&Src, 1.0f, CVec3Dfp32(0, 0, 0), 1, 1);
	ASSERT_EQ(Dst.m_nDynamic, 1);
	ASSERT_EQ(Dst.m_nStatic, 1);
	ExpectVec(Dst.m_lDynamic[0].m_Pos, 0, 0, 2);
	EXPECT_NEAR(Dst.m_lDynamic[0].m_SortValue, 3.2f, 1e-5f);
	ExpectVec(Dst.m_lStatic[0].m_Pos, 1, 1, 1);
	EXPECT_EQ(Dst.m_lDynamic[0].m_pNext, &Dst.m_lStatic[0]);
	EXPECT_EQ(Dst.m_lStatic[0].m_pNext, nullptr);

	// The limits never pass this state's capacity.
	CXR_WorldLightState One;
	One.Create(4, 1, 0);
	One.CopyAndCull(&Src, 100.0f, CVec3Dfp32(0, 0, 0), 10, 10);
	EXPECT_EQ(One.m_nDynamic, 1);
	EXPECT_EQ(One.m_nStatic, 0);
}

TEST(Light, OptimizeMovesLightsIntoModelSpace)
{
	CXR_WorldLightState S;
	S.Create(4, 2, 2);
	S.AddDynamic(Light(CXR_LIGHTTYPE_DIRECTIONAL, CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, CVec3Dfp32(1, 0, 0)));
	S.AddStatic(Light(CXR_LIGHTTYPE_HEMISPHERE, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 10.0f, CVec3Dfp32(1, 0, 0)));
	const CMat4Dfp32 M = TurnZ(1.57079633f, CVec3Dfp32(10, 0, 0));
	S.Optimize(CVec3Dfp32(0, 0, 0), 1.0f, 0.8f, &M);
	ExpectVec(S.m_lDynamic[0].m_TransformedPos, 10, 1, 0, 1e-5f);
	ExpectVec(S.m_lDynamic[0].m_Pos, 1, 0, 0);
	ExpectVec(S.m_lDynamic[0].m_Direction, 0, 1, 0, 1e-5f);
	ExpectVec(S.m_lStatic[0].m_Direction, 0, 0, 1, 1e-5f); // a hemisphere light points up first

	S.m_lDynamic[0].m_Pos = CVec3Dfp32(7, 8, 9);
	S.Optimize(CVec3Dfp32(0, 0, 0), 1.0f, 0.8f, nullptr);
	ExpectVec(S.m_lDynamic[0].m_TransformedPos, 7, 8, 9);
}

TEST(Light, DiffuseByLightType)
{
	const CVec3Dfp32 Up(0, 0, 1), Down(0, 0, -1), Origin(0, 0, 0);
	const CVec3Dfp32 C(1.0f, 0.5f, 0.25f);

	// No light: alpha only.
	CPixel32 lNone[3];
	CXR_WorldLightState::LightDiffuse(nullptr, 3, &Origin, nullptr, 0, lNone, 0x1280, 1.0f);
	for (const CPixel32& c : lNone)
		EXPECT_EQ(uint32(c), 0x80000000u);

	// Point light of range 100 at the origin: (R - d) / R x 256 without normals.
	const CXR_Light P = Light(CXR_LIGHTTYPE_POINT, Origin, C, 100.0f);
	ExpectRGB(LitOne(P, CVec3Dfp32(50, 0, 0), nullptr, 1.0f, 255), 128, 64, 32, 255);
	ExpectRGB(LitOne(P, CVec3Dfp32(0, 150, 0), nullptr), 0, 0, 0);
	// With normals: (1 - d / R) (N . L / d) x 256; nothing facing away or beyond range.
	const CVec3Dfp32 Toward(-1, 0, 0), Away(1, 0, 0);
	ExpectRGB(LitOne(P, CVec3Dfp32(50, 0, 0), &Toward), 128, 64, 32);
	ExpectRGB(LitOne(P, CVec3Dfp32(50, 0, 0), &Away), 0, 0, 0);
	ExpectRGB(LitOne(P, CVec3Dfp32(101, 0, 0), &Toward), 0, 0, 0);
	// The no-normals flag ignores given normals.
	CPixel32 c;
	const CVec3Dfp32 V50(50, 0, 0);
	CXR_WorldLightState::LightDiffuse(&P, 1, &V50, &Away, 1, &c, 0, 1.0f);
	ExpectRGB(c, 128, 64, 32);
	// A point light of no range lights nothing.
	ExpectRGB(LitOne(Light(CXR_LIGHTTYPE_POINT, Origin, C, 0.0f), Origin, nullptr), 0, 0, 0);

	// Directional, ambient, hemisphere and light-volume lights, with scale s.
	const CXR_Light Dir = Light(CXR_LIGHTTYPE_DIRECTIONAL, Origin, CVec3Dfp32(1, 1, 1), 10.0f, Up);
	ExpectRGB(LitOne(Dir, Origin, &Up, 0.5f), 128, 128, 128);
	ExpectRGB(LitOne(Dir, Origin, &Down, 0.5f), 0, 0, 0);
	ExpectRGB(LitOne(Dir, Origin, nullptr, 0.5f), 128, 128, 128);
	const CXR_Light Amb = Light(CXR_LIGHTTYPE_AMBIENT, Origin, CVec3Dfp32(0.5f, 0.25f, 1.0f));
	ExpectRGB(LitOne(Amb, Origin, &Down, 0.5f), 64, 32, 128);
	// Hemisphere: h > 0 gives (0.45203 h + 0.203727) x 256, else (h + 1) x 52.154114;
	// without normals the full colour x s x 256.
	const CXR_Light Sky = Light(CXR_LIGHTTYPE_HEMISPHERE, Origin, CVec3Dfp32(1, 1, 1), 10.0f, Up);
	const CVec3Dfp32 Half(0, 0.8660254f, 0.5f), HalfDown(0, 0.8660254f, -0.5f);
	ExpectRGB(LitOne(Sky, Origin, &Half), 110, 110, 110);
	ExpectRGB(LitOne(Sky, Origin, &HalfDown), 26, 26, 26);
	ExpectRGB(LitOne(Light(CXR_LIGHTTYPE_HEMISPHERE, Origin, CVec3Dfp32(0.5f, 0.25f, 1.0f), 10.0f, Up), Origin,
				  nullptr, 0.5f),
		64, 32, 128);
	// Light volume: (N . D + A) x 512, or (A + |D|) x 512 without normals.
	CXR_Light Vol = Light(CXR_LIGHTTYPE_LIGHTVOLUME, Origin, CVec3Dfp32(0.25f, 0.25f, 0.25f), 0.25f, Up * 0.5f);
	ExpectRGB(LitOne(Vol, Origin, &Up), 96, 96, 96);
	ExpectRGB(LitOne(Vol, Origin, nullptr), 96, 96, 96);
	ExpectRGB(LitOne(Vol, Origin, &Down), 0, 0, 0);

	// Lights add up along the list.
	CXR_Light First = Dir, Second = Amb;
	First.m_pNext = &Second;
	ExpectRGB(LitOne(First, Origin, &Up, 0.5f), 192, 160, 255);
}

TEST(Light, DiffuseRunsInChunksOf256)
{
	// 300 vertices lit at once match each vertex lit alone, so the second pass of 44
	// advances vertices, normals and colours together.
	const int n = 300;
	std::vector<CVec3Dfp32> lV(n), lN(n);
	for (int i = 0; i < n; i++)
	{
		lV[i] = CVec3Dfp32(fp32(i % 97), fp32(i % 13) - 6.0f, fp32(i) * 0.25f);
		lN[i] = CVec3Dfp32(std::cos(fp32(i)), std::sin(fp32(i)), 0.0f);
	}
	CXR_Light A = Light(CXR_LIGHTTYPE_POINT, CVec3Dfp32(40, 0, 30), CVec3Dfp32(1, 0.5f, 0.25f), 120.0f);
	CXR_Light B = Light(CXR_LIGHTTYPE_DIRECTIONAL, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0.2f, 0.3f, 0.4f), 1.0f,
		CVec3Dfp32(0.6f, 0.8f, 0.0f));
	A.m_pNext = &B;
	std::vector<CPixel32> lAll(n), lDiffuse(n);
	CXR_WorldLightState::LightDiffuse(&A, n, lV.data(), lN.data(), 0, lAll.data(), 200, 0.75f);
	for (int i = 0; i < n; i++)
	{
		CPixel32 One;
		CXR_WorldLightState::LightDiffuse(&A, 1, &lV[i], &lN[i], 0, &One, 200, 0.75f);
		ASSERT_EQ(uint32(lAll[i]), uint32(One)) << i;
	}
	CXR_WorldLightState::LightSpecular(&A, n, lV.data(), lN.data(), 1, lAll.data(), CVec3Dfp32(0, 0, 100), 7, 1.0f);
	for (int i = 0; i < n; i++)
	{
		CPixel32 One;
		CXR_WorldLightState::LightSpecular(&A, 1, &lV[i], &lN[i], 1, &One, CVec3Dfp32(0, 0, 100), 7, 1.0f);
		ASSERT_EQ(uint32(lAll[i]), uint32(One)) << i;
	}
}

TEST(Light, SpecularByLightTypeAndPower)
{
	const CVec3Dfp32 Origin(0, 0, 0), Up(0, 0, 1);
	auto Spec = [&](const CXR_Light& _L, int _Power, const CVec3Dfp32& _Eye, fp32 _s) {
		CPixel32 c;
		CXR_WorldLightState::LightSpecular(&_L, 1, &Origin, &Up, _Power, &c, _Eye, 0, _s);
		return uint32(c);
	};
	// Seen from (10, 0, 10) the reflection makes 45 degrees with the light: K = 0.7071.
	const CXR_Light Dir = Light(CXR_LIGHTTYPE_DIRECTIONAL, Origin, CVec3Dfp32(1, 1, 1), 1.0f, Up);
	const CVec3Dfp32 Eye45(10, 0, 10);
	const struct
	{
		int m_Power;
		int m_Expected; // 256 x K^(2^bits)
	} lPowers[] = {{0, 181}, {1, 128}, {2, 64}, {3, 16}, {4, 16}};
	for (const auto& Case : lPowers)
	{
		const uint32 c = Spec(Dir, Case.m_Power, Eye45, 1.0f);
		EXPECT_NEAR(int(c & 255), std::min(Case.m_Expected, 255), 1) << Case.m_Power;
	}
	// A hemisphere light gives half, an ambient one nothing, facing away nothing.
	const CXR_Light Sky = Light(CXR_LIGHTTYPE_HEMISPHERE, Origin, CVec3Dfp32(1, 1, 1), 1.0f, Up);
	ExpectRGB(Spec(Sky, 1, Eye45, 1.0f), 64, 64, 64);
	ExpectRGB(Spec(Light(CXR_LIGHTTYPE_AMBIENT, Origin, CVec3Dfp32(1, 1, 1)), 0, Eye45, 1.0f), 0, 0, 0);
	ExpectRGB(Spec(Light(CXR_LIGHTTYPE_DIRECTIONAL, Origin, CVec3Dfp32(1, 1, 1), 1.0f, Up * -1.0f), 0, Eye45, 1.0f),
		0, 0, 0);
	// Point light above, eye above: K = 1, scaled by (R / d - 1).
	const CXR_Light P = Light(CXR_LIGHTTYPE_POINT, CVec3Dfp32(0, 0, 10), CVec3Dfp32(1, 0.5f, 0), 100.0f);
	ExpectRGB(Spec(P, 3, CVec3Dfp32(0, 0, 10), 1.0f / 32.0f), 72, 36, 0);
	ExpectRGB(Spec(Light(CXR_LIGHTTYPE_POINT, CVec3Dfp32(0, 0, 10), CVec3Dfp32(1, 1, 1), 9.0f), 0,
				  CVec3Dfp32(0, 0, 10), 1.0f),
		0, 0, 0);
	// Light volume: K = (Rv . D + A) / |Rv|.
	const CXR_Light Vol = Light(CXR_LIGHTTYPE_LIGHTVOLUME, Origin, CVec3Dfp32(0.5f, 0.5f, 0.5f), 0.5f, Up * 0.5f);
	ExpectRGB(Spec(Vol, 0, CVec3Dfp32(0, 0, 10), 1.0f), 70, 70, 70); // (5 + 0.5) / 10 = 0.55, x 0.5 x 256
}

TEST(Light, RenderContextLights)
{
	CXR_Light Point = Light(CXR_LIGHTTYPE_POINT, CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 0.5f, 0.25f), 50.0f);
	Point.m_TransformedPos = CVec3Dfp32(4, 5, 6);
	CXR_Light Dir = Light(CXR_LIGHTTYPE_DIRECTIONAL, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 1.0f, CVec3Dfp32(0, 0, 1));
	CXR_Light Vol = Light(CXR_LIGHTTYPE_LIGHTVOLUME, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0.5f, 0.25f, 0.125f), 0.05f,
		CVec3Dfp32(0, 1, 0));
	CXR_Light Amb = Light(CXR_LIGHTTYPE_AMBIENT, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0.5f, 0.5f, 0.5f));
	Point.m_pNext = &Dir;
	Dir.m_pNext = &Vol;
	Vol.m_pNext = &Amb;
	EXPECT_EQ(CXR_WorldLightState::CountCRCLights(&Point), 5);
	EXPECT_EQ(CXR_WorldLightState::CountCRCLights(nullptr), 0);

	CRC_Light lOut[5];
	ASSERT_EQ(CXR_WorldLightState::WriteCRCLights(&Point, lOut, 2.0f), 5);
	EXPECT_EQ(lOut[0].m_Type, CRC_LIGHTTYPE_POINT);
	EXPECT_EQ(uint32(lOut[0].m_Color), 0x00FF7F3Fu);
	ExpectVec(lOut[0].m_Pos, 4, 5, 6);
	EXPECT_EQ(lOut[0].m_Attenuation, 1.0f / 50.0f);
	ExpectVec(lOut[0].m_Direction, 0, 0, 0);
	EXPECT_EQ(lOut[1].m_Type, CRC_LIGHTTYPE_DIRECTIONAL);
	ExpectVec(lOut[1].m_Direction, 0, 0, 2); // scaled by s
	ExpectVec(lOut[1].m_Pos, 0, 0, 0);
	// Light volume, colour 0x7F3F1F, A = 0.05, s = 2: g = 2 x 2 x 0.5 x 1.1 = 2.2 > 1.5,
	// h = 2 x 1.5 / 2.2 = 1.3636; directional (c x h) x 2, ambient c x (h x A x 4).
	EXPECT_EQ(lOut[2].m_Type, CRC_LIGHTTYPE_DIRECTIONAL);
	EXPECT_EQ(uint32(lOut[2].m_Color), 0x00FFAA54u); // 127 -> 173 -> 255, 63 -> 85 -> 170, 31 -> 42 -> 84
	ExpectVec(lOut[2].m_Direction, 0, 1, 0);
	EXPECT_EQ(lOut[3].m_Type, CRC_LIGHTTYPE_AMBIENT);
	EXPECT_EQ(uint32(lOut[3].m_Color), 0x00221108u); // x 0.27272
	// Any other type: a default render light.
	EXPECT_EQ(lOut[4].m_Type, 0);
	EXPECT_EQ(uint32(lOut[4].m_Color), 0xFFFFFFFFu);
	EXPECT_EQ(lOut[4].m_Attenuation, 0.0f);
}

TEST(Light, ConvertWLSToCRCLightAllocatesFromTheFrame)
{
	TPtr<CXR_VBManager> spVBM(new CXR_VBManager);
	spVBM->Create(4096, 16);
	spVBM->Begin(nullptr);
	CXR_WorldLightState S;
	S.Create(4, 2, 2);
	CRC_Light Sentinel;
	CRC_Light* pOut = &Sentinel;

	// No lights: 0, nothing allocated, the output untouched.
	EXPECT_EQ(CXR_WorldLightState::ConvertWLSToCRCLight(S, *spVBM, pOut, 1.0f), 0);
	EXPECT_EQ(pOut, &Sentinel);
	EXPECT_EQ(spVBM->GetAllocPos(), 0);

	// A point light, then a light-volume light (colour 0x7F3F1F, A = 0.25, s = 1:
	// g = 1.5 is not above 1.5, so h = 1): its pair of a directional and an ambient light.
	S.AddDynamic(Light(CXR_LIGHTTYPE_POINT, CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 1, 1), 64.0f));
	S.AddStatic(Light(CXR_LIGHTTYPE_LIGHTVOLUME, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0.5f, 0.25f, 0.125f), 0.25f,
		CVec3Dfp32(0, 0, 1)));
	S.InitLinks();
	ASSERT_EQ(CXR_WorldLightState::ConvertWLSToCRCLight(S, *spVBM, pOut, 1.0f), 3);
	ASSERT_NE(pOut, &Sentinel);
	EXPECT_EQ(spVBM->GetCount(CXR_VBManager::COUNT_LIGHT), 3);
	EXPECT_EQ(pOut[0].m_Type, CRC_LIGHTTYPE_POINT);
	ExpectVec(pOut[0].m_Pos, 1, 2, 3);
	EXPECT_EQ(pOut[0].m_Attenuation, 1.0f / 64.0f);
	EXPECT_EQ(pOut[1].m_Type, CRC_LIGHTTYPE_DIRECTIONAL);
	EXPECT_EQ(uint32(pOut[1].m_Color), 0x00FE7E3Eu);
	ExpectVec(pOut[1].m_Direction, 0, 0, 1);
	EXPECT_EQ(pOut[2].m_Type, CRC_LIGHTTYPE_AMBIENT);
	EXPECT_EQ(uint32(pOut[2].m_Color), 0x007F3F1Fu);
	EXPECT_EQ(pOut[2].m_Reserved0, 0u);

	// A frame heap without room: 0 and the output untouched.
	TPtr<CXR_VBManager> spTiny(new CXR_VBManager);
	spTiny->Create(64, 16);
	spTiny->Begin(nullptr);
	CRC_Light* pTinyOut = &Sentinel;
	EXPECT_EQ(CXR_WorldLightState::ConvertWLSToCRCLight(S, *spTiny, pTinyOut, 1.0f), 0);
	EXPECT_EQ(pTinyOut, &Sentinel);
}
