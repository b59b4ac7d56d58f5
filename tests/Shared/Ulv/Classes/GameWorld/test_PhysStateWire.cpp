// The physics state's debug wire, and the collision set drawing through it: what a
// test world's wire container records (colours, durations, the 0.1 lift).
#include "WPhysState.h"
#include "WorldDoubles.h"
#include "Raster/MWireContainer.h"
#include "WireLines.h"
#include "XRPotColSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
// A world with a wire container of its own and a switch for its debug flags.
class CTestWorld : public NWorldTest::CTestWorldClient
{
public:
	TPtr<CWireContainer> m_spWires;
	bool m_bHasContainer = true;
	int32 m_EnabledFlags = -1;
	std::vector<int32> m_lAskedFlags;

	CTestWorld() : m_spWires(new CWireContainer) { m_spWires->Create(512); }
	CWireContainer* World_GetWireContainer() override { return m_bHasContainer ? m_spWires.Get() : nullptr; }
	bool Debug_IsEnabled(int32 _Flags) override
	{
		m_lAskedFlags.push_back(_Flags);
		return (_Flags & m_EnabledFlags) != 0;
	}
};

using NWireTest::CLine;
using NWireTest::Lines;

std::map<uint32, int> CountByColor(const std::vector<CLine>& _lLines)
{
	std::map<uint32, int> Counts;
	for (const CLine& Line : _lLines)
		Counts[Line.m_Color]++;
	return Counts;
}
} // namespace

TEST(PhysStateWire, DrawsOnlyWithAContainerAndEnabledFlags)
{
	TPtr<CTestWorld> spWorld = new CTestWorld;
	spWorld->m_spWires->PushCategory(0x10);
	spWorld->Debug_RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 2, 3), CPixel32(0xff00ff00), 1.5f, false);
	std::vector<CLine> l = Lines(*spWorld->m_spWires);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_p1, CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(l[0].m_Color, 0xff00ff00u);
	EXPECT_EQ(l[0].m_Duration, 1.5f);
	ASSERT_EQ(spWorld->m_lAskedFlags.size(), 1u);
	EXPECT_EQ(spWorld->m_lAskedFlags[0], 0x10); // the container's own category

	spWorld->m_EnabledFlags = 0x20;
	spWorld->Debug_RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), CPixel32(0xffffffff), 1.0f, false);
	spWorld->m_bHasContainer = false;
	spWorld->m_EnabledFlags = -1;
	spWorld->Debug_RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), CPixel32(0xffffffff), 1.0f, false);
	EXPECT_EQ(Lines(*spWorld->m_spWires).size(), 1u);
}

TEST(PhysStateWire, CollisionSetDrawsThroughTheWorld)
{
	TPtr<CTestWorld> spWorld = new CTestWorld;
	CPotColSet Set;
	Set.SetBox(CBox3Dfp32(CVec3Dfp32(-2, -2, -2), CVec3Dfp32(2, 2, 2)));
	const CVec3Dfp32 a(-5, -5, 0), b(5, -5, 0), c(0, 5, 0);
	Set.Add(0, 1, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), a, b, c, nullptr);
	Set.AddBox(0, 2, CBox3Dfp32(CVec3Dfp32(3, 3, 3), CVec3Dfp32(4, 5, 6)));

	Set.DebugRender(spWorld);
	EXPECT_EQ(CPotColSet::ms_pDebugState, spWorld.Get());
	std::vector<CLine> l = Lines(*spWorld->m_spWires);
	ASSERT_EQ(l.size(), 3u + 12u + 12u);
	EXPECT_EQ(CountByColor(l), (std::map<uint32, int> {{0xff0000ffu, 3}, {0xffff0000u, 12}, {0xff7f7f7fu, 12}}));
	for (const CLine& Line : l)
	{
		if (Line.m_Color == 0xff0000ffu)
		{
			EXPECT_FLOAT_EQ(Line.m_Duration, 0.2f);
			EXPECT_FLOAT_EQ(Line.m_p0.z, 0.1f); // the triangle at z = 0, lifted
			EXPECT_FLOAT_EQ(Line.m_p1.z, 0.1f);
		}
		else
		{
			EXPECT_FLOAT_EQ(Line.m_Duration, 0.06f);
			// Box edges: every end on a corner, lifted by 0.1.
			const fp32 lz[2] = {(Line.m_Color == 0xffff0000u) ? 3.1f : -1.9f, (Line.m_Color == 0xffff0000u) ? 6.1f : 2.1f};
			EXPECT_TRUE(std::fabs(Line.m_p0.z - lz[0]) < 1e-5f || std::fabs(Line.m_p0.z - lz[1]) < 1e-5f) << Line.m_p0.z;
		}
	}
	// The box's twelve edges: four along each axis.
	int nAlong[3] = {0, 0, 0};
	for (const CLine& Line : l)
		if (Line.m_Color == 0xffff0000u)
			for (int k = 0; k < 3; k++)
				if (std::fabs(Line.m_p1.k[k] - Line.m_p0.k[k]) > 0.5f)
					nAlong[k]++;
	EXPECT_EQ(nAlong[0], 4);
	EXPECT_EQ(nAlong[1], 4);
	EXPECT_EQ(nAlong[2], 4);

	// While the target is set, a sweep draws the box at both placements and each hit
	// triangle.
	spWorld->m_spWires->Create(512);
	CMat4Dfp32 Start, End;
	Start.Unit();
	End.Unit();
	Start.SetRow(3, CVec3Dfp32(0, 0, 2));
	End.SetRow(3, CVec3Dfp32(0, 0, 0.45f));
	const CBox3Dfp32 Box(CVec3Dfp32(-0.5f, -0.5f, -0.5f), CVec3Dfp32(0.5f, 0.5f, 0.5f));
	EXPECT_EQ(Set.CollideBox(Start, End, Box, nullptr, 0), 1);
	l = Lines(*spWorld->m_spWires);
	EXPECT_EQ(CountByColor(l), (std::map<uint32, int> {{0xffff0000u, 12 + 3}, {0xff7f00ffu, 12}}));
	int nTriangle = 0;
	for (const CLine& Line : l)
		if (Line.m_Duration == 0.2f)
		{
			nTriangle++;
			EXPECT_FLOAT_EQ(Line.m_p0.z, 0.1f);
		}
	EXPECT_EQ(nTriangle, 3);

	// Without a target nothing more is drawn.
	Set.DebugRender(nullptr);
	EXPECT_EQ(CPotColSet::ms_pDebugState, nullptr);
	spWorld->m_spWires->Create(512);
	EXPECT_EQ(Set.CollideBox(Start, End, Box, nullptr, 0), 1);
	EXPECT_TRUE(Lines(*spWorld->m_spWires).empty());
}
