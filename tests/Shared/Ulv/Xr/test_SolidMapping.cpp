// Face texture mappings: texture coordinates with their re-centring, editing of the
// box mapping, comparison, conversion between the two kinds, the text forms, copies,
// and mappings that move with a transformed solid.
#include "SolidTestSupport.h"
#include "SurfaceTestSupport.h"
#include "TestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace NSolidTest;
using NTestSupport::MessageOf;

namespace
{
// Each axis is followed by its own offset. An axis gives direction and scale at once, because the
// formula divides by its squared length.
CXR_PlaneMapping UVOf(const CVec3Dfp32& _U, fp32 _UOffset, const CVec3Dfp32& _V, fp32 _VOffset)
{
	CXR_PlaneMapping M;
	M.m_U = _U;
	M.m_UOffset = _UOffset;
	M.m_V = _V;
	M.m_VOffset = _VOffset;
	return M;
}

// Leaves the surface name and surface pointer as the constructor set them; tests that need either
// assign it afterwards.
TPtr<CSolid_MappingPlane> PlaneMapping(const CXR_PlaneMapping& _UV)
{
	TPtr<CSolid_MappingPlane> spM = new CSolid_MappingPlane;
	spM->m_Mapping = _UV;
	return spM;
}

// Argument order is offsets, rotation, scales. The surface name takes part in IsEqual, so two
// mappings built with the default name can differ only in their numbers.
TPtr<CSolid_MappingMAP> BoxMapping(fp32 _uo, fp32 _vo, fp32 _Rot, fp32 _su, fp32 _sv, const char* _pName = "ROCK")
{
	TPtr<CSolid_MappingMAP> spM = new CSolid_MappingMAP;
	spM->m_Mapping.m_UOffset = _uo;
	spM->m_Mapping.m_VOffset = _vo;
	spM->m_Mapping.m_Rotation = _Rot;
	spM->m_Mapping.m_UScale = _su;
	spM->m_Mapping.m_VScale = _sv;
	spM->m_SurfaceName = _pName;
	return spM;
}

// Texture coordinates of points without re-centring: the plain formula over a UV form.
CVec2Dfp32 Raw(const CXR_PlaneMapping& _UV, const CVec3Dfp64& _p)
{
	// The axes are widened first so that the sums run in fp64 and only the result is rounded.
	// Dividing by the squared length makes a longer axis give smaller coordinates: U (2,0,0) at x
	// = 64 gives 128 / 4 = 32, and 32 / 256 = 0.125.
	const CVec3Dfp64 U(_UV.m_U.x, _UV.m_U.y, _UV.m_U.z), V(_UV.m_V.x, _UV.m_V.y, _UV.m_V.z);
	return CVec2Dfp32(fp32((U.Dot(_p) / U.LengthSqr() + _UV.m_UOffset) / 256.0),
		fp32((V.Dot(_p) / V.LengthSqr() + _UV.m_VOffset) / 256.0));
}

// A mapping that does not override Duplicate.
class CPlainMapping : public CSolid_Mapping
{
public:
	// The overrides are empty or return fixed values because the test calls nothing but the
	// inherited Duplicate, which has to raise.
	void CalcTVertices(const CPlane3Dfp64&, const CVec3Dfp64*, const uint32*, int, CVec2Dfp32*) override {}
	bool IsEqual(const CSolid_Mapping&) const override { return false; }
	void SetUV(const CXR_PlaneMapping&, const CPlane3Dfp64&) override {}
	CXR_PlaneMapping GetUV(const CPlane3Dfp64&) const override { return CXR_PlaneMapping(); }
	int GetMemorySize() const override { return 0; }
	int GetMemoryUsed() const override { return 0; }
	CStr GetString() const override { return CStr(); }
	int GetType() const override { return 0; }
};

const CPlane3Dfp64 g_Floor(CVec3Dfp64(0, 0, 1), 0);
} // namespace

TEST(SolidMapping, TextureCoordinatesAndRecentring)
{
	// Over 256 units per texture these give u = 0, 0.25, 16 and 17; the second point also gives v
	// = 0.5.
	const CVec3Dfp64 lP[4] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 128, 0), CVec3Dfp64(4096, 0, 0), CVec3Dfp64(4352, 0, 0)};
	// CalcTVertices takes its points through an index list and writes the results in list order,
	// so liFar puts points 2 and 3 into lTV[0] and lTV[1].
	const uint32 liFirst[2] = {0, 1}, liFar[2] = {2, 3};
	CVec2Dfp32 lTV[2];
	TPtr<CSolid_MappingPlane> spM = PlaneMapping(UVOf(CVec3Dfp32(1, 0, 0), 0, CVec3Dfp32(0, 1, 0), 0));
	// The middles of both ranges, 0.125 and 0.25, lie close to zero, so re-centring takes nothing
	// off and the plain quotients can be expected.
	spM->CalcTVertices(g_Floor, lP, liFirst, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[0].x, 0.0f);
	EXPECT_FLOAT_EQ(lTV[0].y, 0.0f);
	EXPECT_FLOAT_EQ(lTV[1].x, 0.25f);
	EXPECT_FLOAT_EQ(lTV[1].y, 0.5f);
	// The axis length acts as the scale.
	spM->m_Mapping.m_U = CVec3Dfp32(2, 0, 0);
	spM->CalcTVertices(g_Floor, lP, liFirst, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[1].x, 0.125f);
	// u = 16 and 17 before re-centring; the middle 16.5 is nearest 16.
	spM->m_Mapping.m_U = CVec3Dfp32(1, 0, 0);
	spM->CalcTVertices(g_Floor, lP, liFar, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[0].x, 0.0f);
	EXPECT_FLOAT_EQ(lTV[1].x, 1.0f);
	// The value 9 is a marker: with a count of zero the output must stay untouched.
	lTV[0] = CVec2Dfp32(9, 9);
	spM->CalcTVertices(g_Floor, lP, liFar, 0, lTV);
	EXPECT_EQ(lTV[0].x, 9.0f);

	// A box mapping on a floor: U (1,0,0) / scale u, V (0,-1,0) / scale v, plus the offsets.
	TPtr<CSolid_MappingMAP> spBox = BoxMapping(32, 0, 0, 0.5f, 1);
	// The scale divides the position but not the offset: at x = 64, u is 64 / 0.5 + 32 = 160, and
	// 160 / 256 = 0.625. V points along -y, hence -128 / 256 = -0.5.
	spBox->CalcTVertices(g_Floor, lP, liFirst, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[0].x, 0.125f);
	EXPECT_FLOAT_EQ(lTV[1].x, (64 / 0.5f + 32) / 256);
	EXPECT_FLOAT_EQ(lTV[1].y, -0.5f);
}

// Modify adds the offset and rotation changes, multiplies the scale by its factor, and then pulls
// a result onto a round step only if it is already very close. The table has one row on each side
// of that limit for each kind of value.
TEST(SolidMapping, ModifySnapsAndTurnsAboutAPivot)
{
	const fp32 lNoScale[2] = {1, 1};
	struct CCase
	{
		// Start values paired with their changes. The d members are added while m_ScaleFactor
		// multiplies, so 0 and 1 respectively mean no change.
		fp32 m_Offset, m_dOffset, m_Rot, m_dRot, m_Scale, m_ScaleFactor;
		fp32 m_OffsetAfter, m_RotAfter, m_ScaleAfter;
	};
	const CCase lCases[] = {
		{1.0f, 0.04f, 0, 0, 1, 1, 1.04f, 0, 1},            // not within 0.001 of a 0.1 step: kept
		{1.0f, 0.0995f, 0, 0, 1, 1, 1.1f, 0, 1},           // snapped to 1.1
		{0, 0, 44.9f, 0.0995f, 1, 1, 0, 45, 1},            // 44.9995 becomes 45
		{0, 0, 10, 0.5f, 1, 1, 0, 10.5f, 1},               // half a degree stays
		{0, 0, 0, 0, 0.5f, 1.0000399f, 0, 0, 0.50002f},    // beyond 0.00001 of a 0.001 step
		{0, 0, 0, 0, 0.5f, 1.000008f, 0, 0, 0.5f},         // within it
	};
	for (const CCase& c : lCases)
	{
		// Only the u side varies; v keeps offset 0 and scale 1 throughout.
		TPtr<CSolid_MappingMAP> spM = BoxMapping(c.m_Offset, 0, c.m_Rot, c.m_Scale, 1);
		const fp32 lOffset[2] = {c.m_dOffset, 0};
		const fp32 lScale[2] = {c.m_ScaleFactor, 1};
		spM->Modify(g_Floor, lOffset, lScale, c.m_dRot, nullptr);
		EXPECT_FLOAT_EQ(spM->m_Mapping.m_UOffset, c.m_OffsetAfter) << c.m_dOffset;
		EXPECT_FLOAT_EQ(spM->m_Mapping.m_Rotation, c.m_RotAfter) << c.m_dRot;
		// The tolerance must stay well below the 0.00002 between the kept value 0.50002 and the
		// step 0.5, or a wrongly snapped scale would pass.
		EXPECT_NEAR(spM->m_Mapping.m_UScale, c.m_ScaleAfter, 1e-6) << c.m_ScaleFactor;
	}

	// Turning about a pivot keeps the pivot's texture coordinates.
	TPtr<CSolid_MappingMAP> spM = BoxMapping(16, 8, 0, 1, 1);
	// The same point in both precisions, since Modify takes the pivot as fp32 and CalcTVertices
	// reads fp64 points. The two must be changed together.
	const CVec3Dfp32 Pivot(40, 24, 0);
	const CVec3Dfp64 PivotD(40, 24, 0);
	const uint32 i0 = 0;
	CVec2Dfp32 Before, After;
	spM->CalcTVertices(g_Floor, &PivotD, &i0, 1, &Before);
	const fp32 lZero[2] = {0, 0};
	// Zero offset change and unit scale factors leave the turn as the only edit, so whatever
	// happens to the offsets serves to hold the pivot in place.
	spM->Modify(g_Floor, lZero, lNoScale, 30, &Pivot);
	spM->CalcTVertices(g_Floor, &PivotD, &i0, 1, &After);
	EXPECT_EQ(spM->m_Mapping.m_Rotation, 30.0f);
	EXPECT_NEAR(After.x, Before.x, 1e-4);
	EXPECT_NEAR(After.y, Before.y, 1e-4);

	// The plane mapping is not edited.
	TPtr<CSolid_MappingPlane> spPlane = PlaneMapping(UVOf(CVec3Dfp32(1, 0, 0), 3, CVec3Dfp32(0, 1, 0), 4));
	const fp32 lOne[2] = {1, 1};
	// The request is a real change, offset by 1 and turn by 10, so an offset still at 3 shows that
	// it was ignored.
	spPlane->Modify(g_Floor, lOne, lOne, 10, nullptr);
	EXPECT_EQ(spPlane->m_Mapping.m_UOffset, 3.0f);

	fp32 lOffset[2], lScale[2], Rot, lU[3], lV[3];
	// The returned axes are multiplied by the scales: (1,0,0) by 3 gives lU[0] = 3, and (0,-1,0)
	// by 4 gives lV[1] = -4.
	BoxMapping(1, 2, 0, 3, 4)->GetParams(g_Floor, lOffset, lScale, Rot, lU, lV);
	EXPECT_EQ(lOffset[1], 2.0f);
	EXPECT_EQ(lScale[0], 3.0f);
	EXPECT_FLOAT_EQ(lU[0], 3.0f);
	EXPECT_FLOAT_EQ(lV[1], -4.0f);
}

TEST(SolidMapping, EqualityTextsAndCopies)
{
	// Names compare without regard to case and numbers within a small tolerance: a difference of
	// 0.0005 passes, while 0.002 in an offset is already unequal.
	EXPECT_TRUE(BoxMapping(1, 2, 10, 1, 1, "rock")->IsEqual(*BoxMapping(1, 2, 10.0005f, 1, 1, "ROCK")));
	EXPECT_FALSE(BoxMapping(1, 2, 10, 1, 1)->IsEqual(*BoxMapping(1, 2, 10.01f, 1, 1)));
	EXPECT_FALSE(BoxMapping(1, 2, 10, 1, 1)->IsEqual(*BoxMapping(1, 2.002f, 10, 1, 1)));
	EXPECT_FALSE(BoxMapping(1, 2, 10, 1, 1, "ROCK")->IsEqual(*BoxMapping(1, 2, 10, 1, 1, "SAND")));
	const CXR_PlaneMapping UV = UVOf(CVec3Dfp32(1, 0, 0), 0, CVec3Dfp32(0, 1, 0), 0);
	EXPECT_FALSE(BoxMapping(0, 0, 0, 1, 1)->IsEqual(*PlaneMapping(UV)));
	EXPECT_TRUE(PlaneMapping(UV)->IsEqual(*PlaneMapping(UVOf(CVec3Dfp32(1.0005f, 0, 0), 0.0005f, CVec3Dfp32(0, 1, 0), 0))));
	EXPECT_FALSE(PlaneMapping(UV)->IsEqual(*PlaneMapping(UVOf(CVec3Dfp32(1, 0, 0), 0.01f, CVec3Dfp32(0, 1, 0), 0))));

	// The leading number tells the kinds apart in the text, 0 for box and 1 for plane, and is not
	// the GetType value (2 and 3). Numbers are rounded to four decimals and trailing zeros are
	// dropped, so 1.23456 becomes 1.2346.
	EXPECT_STREQ(BoxMapping(8, -8, 45, 0.5f, 0.5f)->GetString().Str(), "0, 8,-8, 45, 0.5,0.5");
	EXPECT_STREQ(BoxMapping(0.33333f, 1.23456f, -22.5f, 1, 0.125f)->GetString().Str(), "0, 0.3333,1.2346, -22.5, 1,0.125");
	EXPECT_STREQ(PlaneMapping(UVOf(CVec3Dfp32(1, 0, -0.25f), 12.5f, CVec3Dfp32(0, 0.33333f, 0), -3))->GetString().Str(),
		"1, 1,0,-0.25, 12.5, 0,0.3333,0, -3");
	EXPECT_EQ(BoxMapping(0, 0, 0, 1, 1)->GetType(), 2);
	EXPECT_EQ(PlaneMapping(UV)->GetType(), 3);
	EXPECT_EQ(BoxMapping(0, 0, 0, 1, 1, "ROCK")->GetMemorySize(), int(sizeof(CSolid_MappingMAP)) + 16 + 4);
	EXPECT_EQ(PlaneMapping(UV)->GetMemoryUsed(), int(sizeof(CSolid_MappingPlane)) + 16);

	// A made-up address that is only compared, never read. Do not call CalcTVertices on this
	// mapping, because that measures the surface.
	CXW_Surface* pSurface = reinterpret_cast<CXW_Surface*>(uintptr_t(0x1000));
	TPtr<CSolid_MappingMAP> spBox = BoxMapping(1, 2, 3, 4, 5);
	spBox->m_pSurface = pSurface;
	TPtr<CSolid_Mapping> spCopy = spBox->Duplicate();
	// IsEqual would also hold for the same object, so the copy is first shown to be a separate
	// one.
	EXPECT_NE(spCopy.Get(), spBox.Get());
	EXPECT_TRUE(spCopy->IsEqual(*spBox));
	EXPECT_EQ(spCopy->m_pSurface, pSurface);
	TPtr<CSolid_MappingPlane> spPlane = PlaneMapping(UV);
	spPlane->m_SurfaceName = "SAND";
	EXPECT_TRUE(spPlane->Duplicate()->IsEqual(*spPlane));
	EXPECT_EQ(MessageOf([] { CPlainMapping().Duplicate(); }), "Illegal call.");
}

TEST(SolidMapping, SolidOperationsOnPlaneMappings)
{
	TPtr<CSolid> spCube = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 64, 64));
	// The answer -1 covers both a plane without a mapping and an index past the last of the six
	// planes.
	EXPECT_EQ(spCube->GetMappingType(4), -1);
	EXPECT_EQ(spCube->GetMappingType(17), -1);
	spCube->m_lspPlanes[4]->m_spMapping = BoxMapping(8, 16, 0, 2, 0.5f).Get(); // the +z floor
	EXPECT_EQ(spCube->GetMappingType(4), 2);

	// To a plane mapping and back keeps the numbers within 0.001.
	spCube->SetMappingType(4, 3);
	EXPECT_EQ(spCube->GetMappingType(4), 3);
	EXPECT_STREQ(spCube->m_lspPlanes[4]->m_spMapping->m_SurfaceName.Str(), "ROCK");
	// Copied by value, because converting back recomputes the face's coordinates.
	const CVec2Dfp32 TVPlane = spCube->m_lspFaces[4]->m_lTVertices[2];
	spCube->SetMappingType(4, 2);
	// The cast relies on the type being 2 again. The reference points into the mapping held by the
	// plane, so it must not be used once that mapping is replaced.
	const CXR_BoxMapping& Back = static_cast<CSolid_MappingMAP*>(spCube->m_lspPlanes[4]->m_spMapping.Get())->m_Mapping;
	EXPECT_NEAR(Back.m_UOffset, 8, 0.001);
	EXPECT_NEAR(Back.m_VOffset, 16, 0.001);
	EXPECT_NEAR(Back.m_UScale, 2, 0.001);
	EXPECT_NEAR(Back.m_VScale, 0.5, 0.001);
	EXPECT_NEAR(Back.m_Rotation, 0, 0.001);
	EXPECT_NEAR(spCube->m_lspFaces[4]->m_lTVertices[2].x, TVPlane.x, 1e-5);

	// Editing through the solid recomputes the face's coordinates.
	const fp32 lOffset[2] = {256, 0}, lScale[2] = {1, 1};
	const CVec2Dfp32 Before = spCube->m_lspFaces[4]->m_lTVertices[0];
	spCube->ModifyMapping(4, lOffset, lScale, 0, nullptr);
	// An offset of 256 is one whole texture. The face's u range of about 0.03 to 0.16 moves to
	// 1.03 to 1.16, still too near zero for re-centring to take the 1 off again.
	EXPECT_NEAR(spCube->m_lspFaces[4]->m_lTVertices[0].x, Before.x + 1.0f, 1e-5);
	spCube->ModifyMapping(2, lOffset, lScale, 0, nullptr); // no mapping: nothing
	// An index past the last plane is ignored as well; the check is simply that the call returns.
	spCube->ModifyMapping(40, lOffset, lScale, 0, nullptr);

	// The mesh update fills the coordinates of mapped faces.
	spCube->UpdateMesh();
	EXPECT_EQ(spCube->m_lspFaces[4]->m_lTVertices.Len(), 4);
	EXPECT_EQ(spCube->m_lspFaces[0]->m_lTVertices[0].x, 0.0f);
}

TEST(SolidMapping, TransformMappingKeepsEveryPointsCoordinates)
{
	// The fixed seed repeats the same number sequence, but the order in which a call's arguments
	// draw from it is up to the compiler, so round t may differ between builds.
	std::mt19937 Rand(54);
	std::uniform_real_distribution<fp32> Unit(-1, 1);
	for (int t = 0; t < 40; t++)
	{
		// Random axes, offsets, rotation and translation; plane mappings follow any
		// rotation, box mappings are moved by translations.
		const bool bBox = (t % 2) == 1;
		TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(32, 48, 64));
		for (int p = 0; p < 6; p++)
		{
			// The ranges keep every divisor away from zero: box u scales lie between 0.25 and
			// 0.75, and the fixed components 1.5 and 1.25 bound the lengths of the plane axes from
			// below.
			if (bBox)
				spSolid->m_lspPlanes[p]->m_spMapping =
					BoxMapping(Unit(Rand) * 64, Unit(Rand) * 64, Unit(Rand) * 90, 0.5f + Unit(Rand) * 0.25f, 1).Get();
			else
				spSolid->m_lspPlanes[p]->m_spMapping = PlaneMapping(UVOf(CVec3Dfp32(Unit(Rand), Unit(Rand), 1.5f),
					Unit(Rand) * 64, CVec3Dfp32(1.25f, Unit(Rand), Unit(Rand)), Unit(Rand) * 64)).Get();
		}
		CMat4Dfp32 M;
		M.Unit();
		if (!bBox)
			CVec3Dfp32(Unit(Rand), Unit(Rand), Unit(Rand)).CreateAxisRotateMatrix(Unit(Rand) * 0.5f, M);
		// Row 3 holds the translation. Setting it last keeps it independent of what the rotation
		// call writes there.
		M.SetRow(3, CVec3Dfp32(Unit(Rand) * 100, Unit(Rand) * 100, Unit(Rand) * 100));

		std::vector<std::vector<CVec2Dfp32>> lBefore(6);
		for (int p = 0; p < 6; p++)
		{
			// GetUV brings both kinds to the UV form, so one formula serves them all. Raw is used
			// instead of CalcTVertices because re-centring could shift the two sides differently.
			// Each mapping is evaluated at all vertices, including those off its own plane.
			const CXR_PlaneMapping UV = spSolid->m_lspPlanes[p]->m_spMapping->GetUV(spSolid->m_lspPlanes[p]->m_Plane);
			for (int v = 0; v < spSolid->m_lVerticesD.Len(); v++)
				lBefore[p].push_back(Raw(UV, spSolid->m_lVerticesD[v]));
		}
		// The comparison below goes by index, so it depends on Transform keeping the order of
		// planes and vertices.
		spSolid->Transform(M, true);
		ASSERT_EQ(CheckSolid(*spSolid), "");
		for (int p = 0; p < 6; p++)
		{
			// Fetched again because both the plane and its mapping have moved.
			const CXR_PlaneMapping UV = spSolid->m_lspPlanes[p]->m_spMapping->GetUV(spSolid->m_lspPlanes[p]->m_Plane);
			for (int v = 0; v < spSolid->m_lVerticesD.Len(); v++)
			{
				const CVec2Dfp32 After = Raw(UV, spSolid->m_lVerticesD[v]);
				// A tolerance of 2e-3 in texture coordinates is about half a unit (0.512) before
				// the division by 256.
				EXPECT_NEAR(After.x, lBefore[p][v].x, 2e-3) << t << " " << p << " " << v;
				EXPECT_NEAR(After.y, lBefore[p][v].y, 2e-3) << t << " " << p << " " << v;
			}
		}
	}
	// A plane index without a face does nothing.
	TPtr<CSolid> spCube = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	CMat4Dfp32 M;
	M.Unit();
	spCube->TransformMapping(9, M);
	// Plane 0 has a face but no mapping, which must be passed over too.
	spCube->TransformMapping(0, M);
}

// The reference size of a surface divides the coordinates.
TEST(SolidMapping, SurfaceReferenceSizeDividesTheCoordinates)
{
	const CVec3Dfp64 lP[2] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 128, 0)};
	const uint32 li[2] = {0, 1};
	CVec2Dfp32 lTV[2];
	TPtr<CSizedSurface> spSurface = new CSizedSurface;
	// The expected values use x for u and y for v; z plays no part in them.
	spSurface->m_Size = CVec3Dfp32(128, 64, 256);
	TPtr<CSolid_MappingMAP> spBox = BoxMapping(0, 0, 0, 1, 1);
	// The mapping holds a plain pointer, so spSurface has to outlive its use here.
	spBox->m_pSurface = spSurface.Get();
	spBox->CalcTVertices(g_Floor, lP, li, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[1].x, 0.5f);  // 64 / 128
	EXPECT_FLOAT_EQ(lTV[1].y, -2.0f); // -128 / 64
	// A surface without a texture to measure maps by 256 x 256.
	spSurface->m_Size = CVec3Dfp32(0, 0, 0);
	// The size is read anew on every call, so changing the surface needs no further step on the
	// mapping.
	spBox->CalcTVertices(g_Floor, lP, li, 2, lTV);
	EXPECT_FLOAT_EQ(lTV[1].x, 0.25f);
	EXPECT_FLOAT_EQ(lTV[1].y, -0.5f);
}
