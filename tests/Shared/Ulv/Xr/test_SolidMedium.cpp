// Surfaces and medium of brush solids: binding plane mappings to surfaces by name,
// and the medium a brush takes from its surfaces (priority, visibility, conflicts,
// undefined names, fog).
#include "SolidTestSupport.h"

#include "LogCapture.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "SurfaceTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NSolidTest;
using NTestSupport::CLogCapture;
using NTestSupport::CSurfaceContextScope;
using NTestSupport::MessageOf;

namespace
{
std::string S(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

// A surface named _pName whose base key frame holds the medium of the flags _Medium
// and the CSG priority _Priority.
TPtr<CXW_Surface> MediumSurface(const char* _pName, int32 _Medium, fp32 _Priority = 0, uint32 _SurfaceFlags = 0)
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_Name = _pName;
	spSurf->m_Flags = _SurfaceFlags;
	spSurf->m_lspSequences.Add(MakeSurfaceSequence({1.0f}));
	CXR_MediumDesc& M = spSurf->GetBaseFrame()->m_Medium;
	M.Clear();
	M.m_MediumFlags = _Medium;
	M.m_CSGPriority = _Priority;
	return spSurf;
}

// A meshed box whose planes are box-mapped with the surface names in order.
TPtr<CSolid> NamedBox(const std::vector<const char*>& _lNames, const CVec3Dfp64& _Min = CVec3Dfp64(0, 0, 0),
	const CVec3Dfp64& _Max = CVec3Dfp64(64, 64, 64))
{
	TPtr<CSolid> spSolid = BoxSolid(_Min, _Max);
	for (int i = 0; i < spSolid->GetNumPlanes(); i++)
	{
		TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
		spMap->m_SurfaceName = _lNames[size_t(i)];
		spSolid->m_lspPlanes[i]->m_spMapping = TPtr<CSolid_Mapping>(spMap);
		spSolid->CalcFaceTVertices(i);
	}
	return spSolid;
}

class SolidMedium : public ::testing::Test
{
protected:
	CLogCapture m_Log;
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;

	SolidMedium()
	{
		m_lspSurfaces.Add(MediumSurface("STONE", XW_MEDIUM_SOLID));
		m_lspSurfaces.Add(MediumSurface("WATER", XW_MEDIUM_LIQUID));
		m_lspSurfaces.Add(MediumSurface("GLASS", XW_MEDIUM_GLASS, 1.0f));
		m_lspSurfaces.Add(MediumSurface("CLIP", XW_MEDIUM_PLAYERSOLID, 0, XW_SURFFLAGS_INVISIBLE));
		m_lspSurfaces.Add(MediumSurface("SLIME", XW_MEDIUM_LIQUID | XW_MEDIUM_FOG));
		m_lspSurfaces.Add(MediumSurface("LAVA", XW_MEDIUM_LIQUID | XW_MEDIUM_PHYSSOLID));
	}
	const CXR_MediumDesc& MediumOf(const char* _pName)
	{
		return m_lspSurfaces[CXW_Surface::GetSurfaceIndex(m_lspSurfaces, _pName)]->GetBaseFrame()->m_Medium;
	}
	// The medium of a box of the six names, and the log lines it wrote.
	CXR_MediumDesc Choose(const std::vector<const char*>& _lNames)
	{
		m_Log.m_spLog->m_lLines.clear();
		TPtr<CSolid> spSolid = NamedBox(_lNames);
		spSolid->UpdateMedium(m_lspSurfaces);
		return spSolid->m_Medium;
	}
	const std::vector<std::string>& Lines() { return m_Log.m_spLog->m_lLines; }
};
} // namespace

TEST_F(SolidMedium, ChosenFromTheSurfaces)
{
	struct SCase
	{
		std::vector<const char*> m_lNames;
		const char* m_pMedium;
	};
	const SCase lCases[] = {
		{{"WATER", "WATER", "WATER", "WATER", "WATER", "WATER"}, "WATER"},
		// The higher CSG priority wins wherever it stands.
		{{"GLASS", "STONE", "STONE", "STONE", "STONE", "STONE"}, "GLASS"},
		{{"STONE", "STONE", "STONE", "GLASS", "STONE", "STONE"}, "GLASS"},
		{{"STONE", "STONE", "STONE", "STONE", "STONE", "GLASS"}, "GLASS"},
		// On equal priority a visible surface's medium wins over an invisible one's, in
		// either order, without a warning.
		{{"CLIP", "CLIP", "WATER", "CLIP", "CLIP", "CLIP"}, "WATER"},
		{{"WATER", "CLIP", "CLIP", "CLIP", "CLIP", "CLIP"}, "WATER"},
		{{"CLIP", "CLIP", "CLIP", "CLIP", "CLIP", "CLIP"}, "CLIP"},
		// Undefined first: plain solid until the next plane's surface replaces it.
		{{"NOSUCH", "LAVA", "LAVA", "LAVA", "LAVA", "LAVA"}, "LAVA"},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_lNames[0] + std::string(" ") + Case.m_lNames[3] + " -> " + Case.m_pMedium);
		EXPECT_TRUE(Choose(Case.m_lNames).Equal(MediumOf(Case.m_pMedium)));
		const bool bUndefined = std::string(Case.m_lNames[0]) == "NOSUCH";
		EXPECT_EQ(Lines(), bUndefined ? std::vector<std::string>{"WARNING: Undefined surface. (NOSUCH)"}
									  : std::vector<std::string>{});
	}
}

TEST_F(SolidMedium, ConflictsAndUndefinedSurfacesWarn)
{
	// The first of two visible mediums of equal priority stays; each conflicting plane
	// warns once.
	EXPECT_TRUE(Choose({"WATER", "LAVA", "WATER", "LAVA", "LAVA", "WATER"}).Equal(MediumOf("WATER")));
	const std::string Conflict = "WARNING: Inconsistent mediums defined by brush surfaces, LAVA (Medium 00000022) is in "
								 "conflict with WATER (Medium 00000020)";
	EXPECT_EQ(Lines(), (std::vector<std::string>{Conflict, Conflict, Conflict}));

	// An undefined surface later on counts as solid but does not replace the medium.
	EXPECT_TRUE(Choose({"WATER", "WATER", "nosuch", "WATER", "WATER", "WATER"}).Equal(MediumOf("WATER")));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"WARNING: Undefined surface. (nosuch)"}));

	// A brush of undefined surfaces only is plain solid.
	CXR_MediumDesc Solid;
	Solid.SetSolid();
	EXPECT_TRUE(Choose({"A", "B", "C", "D", "E", "F"}).Equal(Solid));
	EXPECT_EQ(Lines().size(), 6u);

	// A plane without a mapping names no surface.
	m_Log.m_spLog->m_lLines.clear();
	TPtr<CSolid> spSolid = NamedBox({"WATER", "WATER", "WATER", "WATER", "WATER", "WATER"});
	spSolid->m_lspPlanes[2]->m_spMapping = TPtr<CSolid_Mapping>();
	spSolid->UpdateMedium(m_lspSurfaces);
	EXPECT_TRUE(spSolid->m_Medium.Equal(MediumOf("WATER")));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"WARNING: Undefined surface. ()"}));

	// Without planes the medium stays.
	TPtr<CSolid> spEmpty = new CSolid;
	spEmpty->m_Medium.SetLiquid();
	const CXR_MediumDesc Before = spEmpty->m_Medium;
	spEmpty->UpdateMedium(m_lspSurfaces);
	EXPECT_TRUE(spEmpty->m_Medium.Equal(Before));
}

TEST_F(SolidMedium, FogSpansTheSolidsHeight)
{
	TPtr<CSolid> spSolid = NamedBox({"SLIME", "SLIME", "SLIME", "SLIME", "SLIME", "SLIME"}, CVec3Dfp64(0, 0, 100),
		CVec3Dfp64(32, 32, 164));
	spSolid->UpdateMedium(m_lspSurfaces);
	const CXR_MediumDesc& M = spSolid->m_Medium;
	EXPECT_EQ(M.m_MediumFlags, XW_MEDIUM_LIQUID | XW_MEDIUM_FOG);
	EXPECT_EQ(M.m_FogPlane.n.x, 0.0f);
	EXPECT_EQ(M.m_FogPlane.n.y, 0.0f);
	EXPECT_EQ(M.m_FogPlane.n.z, 1.0f);
	EXPECT_EQ(M.m_FogPlane.d, -100.0f);
	EXPECT_FLOAT_EQ(M.m_FogAttenuation, 1.0f / 64.0f);
	EXPECT_TRUE(Lines().empty());

	// An unmeshed (or flat) fog solid has no height: no attenuation, and a warning.
	TPtr<CSolid> spFlat = new CSolid;
	ASSERT_TRUE(spFlat->ParsePlane("BRUSH_PLANE_0", "2, 0,0,0, 0,64,0, 64,0,0, slime, 0, 0,0, 0, 1,1"));
	spFlat->UpdateMedium(m_lspSurfaces);
	EXPECT_EQ(spFlat->m_Medium.m_FogAttenuation, 0.0f);
	EXPECT_EQ(spFlat->m_Medium.m_FogPlane.d, 0.0f);
	EXPECT_EQ(Lines(), (std::vector<std::string>{"WARNING: Fog brush without height (0.0000), no fog attenuation."}));
}

// Binding surfaces to the planes through the registry, and one by one.
TEST(SolidSurface, BoundByNameAndRecomputed)
{
	NTextureTest::CContextScope TC;
	CSurfaceContextScope SC;
	CLogCapture Log;
	TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
	lspSurfaces.Add(MediumSurface("ROCK", XW_MEDIUM_SOLID));
	SC->AddSurfaceList(lspSurfaces);
	CXW_Surface* pRock = SC->GetSurface(SC->GetSurfaceID("ROCK"));
	ASSERT_NE(pRock, nullptr);

	TPtr<CSolid> spSolid = NamedBox({"rock", "NOSUCH", "ROCK", "", "Rock", "NOSUCH"});
	TPtr<CSolid> spExpected = spSolid->Duplicate();
	for (int f = 0; f < 6; f++)
		for (int k = 0; k < spSolid->m_lspFaces[f]->m_lTVertices.Len(); k++)
			spSolid->m_lspFaces[f]->m_lTVertices[k] = CVec2Dfp32(99, 99);
	spSolid->InitSurfaces(SC.m_spSC);
	for (int i = 0; i < 6; i++)
	{
		const bool bRock = (i == 0 || i == 2 || i == 4);
		EXPECT_EQ(spSolid->GetSurface(i), bRock ? pRock : nullptr) << i;
		// The rock surface has no texture to measure and an unknown one none at all:
		// both map as 256 x 256.
		for (int k = 0; k < spSolid->m_lspFaces[i]->m_lTVertices.Len(); k++)
		{
			EXPECT_EQ(spSolid->m_lspFaces[i]->m_lTVertices[k].k[0], spExpected->m_lspFaces[i]->m_lTVertices[k].k[0]);
			EXPECT_EQ(spSolid->m_lspFaces[i]->m_lTVertices[k].k[1], spExpected->m_lspFaces[i]->m_lTVertices[k].k[1]);
		}
	}
	EXPECT_EQ(S(spSolid->GetSurfaceName(1)), "NOSUCH");

	// One plane, then all of them.
	TPtr<CXW_Surface> spWater = MediumSurface("WATER", XW_MEDIUM_LIQUID);
	spSolid->SetSurface(spWater, 1);
	EXPECT_EQ(spSolid->GetSurface(1), spWater.Get());
	EXPECT_EQ(S(spSolid->GetSurfaceName(1)), "WATER");
	EXPECT_EQ(spSolid->GetSurface(0), pRock);
	spSolid->SetSurface(spWater, -1);
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(spSolid->GetSurface(i), spWater.Get());
		EXPECT_EQ(S(spSolid->GetSurfaceName(i)), "WATER");
	}
	EXPECT_FALSE(MessageOf([&] { spSolid->SetSurface(spWater, 6); }).empty());
	EXPECT_FALSE(MessageOf([&] { spSolid->GetSurfaceName(-2); }).empty());

	// Copies take the binding along.
	TPtr<CSolid> spCopy = spSolid->Duplicate();
	EXPECT_EQ(spCopy->GetSurface(3), spWater.Get());
}
