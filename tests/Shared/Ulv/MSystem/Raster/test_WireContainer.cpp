// The debug wire container drawn through the recording back end: slot reuse when
// full, ageing and fading, batches of 256 wires, the category stack, and the shapes
// (arrows, boxes, frames) as the lines they become.
#include "Raster/MWireContainer.h"
#include "Raster/MRC_Core.h"
#include "MRTC_ObjectManager.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
typedef CWireRecordingRC CWireRC;

// Each test starts with a fresh container that has no slots, so a test must call Create before it
// adds wires. Draw shows what a render hands to the back end, Live what the container itself
// holds.
class CWireContainerTest : public ::testing::Test
{
protected:
	// Declared first, so it is constructed before the pointers below and destroyed after them.
	CRenderEnv m_Env;
	TPtr<CWireRC> m_spRC;
	CRC_Viewport m_VP;
	TPtr<CWireContainer> m_spWC;

	void SetUp() override
	{
		m_spRC = new CWireRC;
		m_spRC->Create(nullptr, nullptr);
		m_spRC->BeginScene(&m_VP);
		// Drops the calls recorded by the setup itself.
		m_spRC->ClearCalls();
		m_spWC = new CWireContainer;
	}
	void TearDown() override
	{
		m_spWC = nullptr;
		m_spRC = nullptr;
	}
	// The wire draws of one Render.
	std::vector<CRCCall> Draw()
	{
		m_spRC->ClearCalls();
		m_spWC->Render(m_spRC.Get());
		return m_spRC->Calls("Render_IndexedWires");
	}
	// The live wires as (start, end, colour) in slot order.
	std::vector<std::tuple<CVec3Dfp32, CVec3Dfp32, uint32>> Live() const
	{
		// Slot i owns vertices 2i and 2i + 1. Only the first vertex's colour is taken, so a
		// difference between the two ends would not show here.
		std::vector<std::tuple<CVec3Dfp32, CVec3Dfp32, uint32>> l;
		for (int i = 0; i < m_spWC->GetNumSlots(); i++)
			if (m_spWC->GetWire(i).m_Flags & CWIRE_FLAGS_LIVE)
				l.emplace_back(m_spWC->GetVertex(2 * i), m_spWC->GetVertex(2 * i + 1), m_spWC->GetColor(2 * i).m_Pixel);
		return l;
	}
};

// Compares axis by axis, not by distance; a difference equal to the tolerance still passes.
bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _e = 1e-4f)
{
	return std::fabs(_a.x - _b.x) <= _e && std::fabs(_a.y - _b.y) <= _e && std::fabs(_a.z - _b.z) <= _e;
}
} // namespace

TEST(WireContainer, IsCreatedByClassName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWireContainer");
	ASSERT_TRUE(spObj);
	// The object manager answers with the base class, so the cast is what proves the class behind
	// the name.
	EXPECT_NE(dynamic_cast<CWireContainer*>(spObj.Get()), nullptr);
}

TEST_F(CWireContainerTest, AContainerWithoutSlotsRefusesLines)
{
	// Both refusals name AllocWire, though the first comes through RenderWire: drawing a line gets
	// its slot there. Create(0) is itself accepted and leaves the container in the same slotless
	// state, which still renders, as nothing.
	const std::pair<std::string, std::string> Refused(
		"The wire container has no slots: call Create with a positive number of slots first.", "AllocWire");
	EXPECT_EQ(RaisedAt([&] { m_spWC->RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 0xffffffff, 1.0f, false); }), Refused);
	m_spWC->Create(0);
	EXPECT_EQ(RaisedAt([&] { m_spWC->AllocWire(); }), Refused);
	EXPECT_TRUE(Draw().empty());
}

TEST_F(CWireContainerTest, AFullContainerOverwritesTheSlotAfterTheLastOneHandedOut)
{
	// 5 slots: not a whole word of the slot heap, so the spare IDs must never appear.
	m_spWC->Create(5);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(m_spWC->AllocWire(), i);
	std::vector<int> lReused;
	for (int i = 0; i < 7; i++)
		lReused.push_back(m_spWC->AllocWire());
	// With all five slots live, reuse goes on from slot 4, the last handed out, and wraps: 0 to 4,
	// then 0 and 1 again.
	EXPECT_EQ(lReused, (std::vector<int> {0, 1, 2, 3, 4, 0, 1}));

	// A freed slot is handed out before reuse resumes after it.
	m_spWC->FreeWire(3);
	// Slot 2 would be next in turn, but the free slot 3 goes first. Reuse then counts from 3,
	// giving 4 here and wrapping to 0 for the line below.
	EXPECT_EQ(m_spWC->AllocWire(), 3);
	EXPECT_EQ(m_spWC->AllocWire(), 4);

	// The line written over a slot replaces its ends and colour.
	m_spWC->RenderWire(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), 0xff112233, 1.0f, true);
	EXPECT_EQ(m_spWC->GetLastSlot(), 0);
	EXPECT_TRUE(Near(m_spWC->GetVertex(0), CVec3Dfp32(1, 2, 3)));
	EXPECT_TRUE(Near(m_spWC->GetVertex(1), CVec3Dfp32(4, 5, 6)));
	EXPECT_EQ(m_spWC->GetColor(1).m_Pixel, 0xff112233u);
	// The last argument of RenderWire, true here, ends up as the extra flag beside the live one.
	EXPECT_EQ(m_spWC->GetWire(0).m_Flags, uint32(CWIRE_FLAGS_LIVE | CWIRE_FLAGS_FLAG));
}

TEST_F(CWireContainerTest, AWireLivesUntilItsAgePassesItsDurationAndFadesOnTheWay)
{
	m_spWC->Create(8);
	m_spWC->RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 0xffffffff, 1.0f, false);
	m_spWC->RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 1, 0), 0xffffffff, 2.0f, false);

	// At age 0 both wires have their full colour: two wires, four vertices, one draw.
	std::vector<CRCCall> lDraws = Draw();
	ASSERT_EQ(lDraws.size(), 1u);
	EXPECT_EQ(lDraws[0].m_lCol, (std::vector<uint32> {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}));

	// Age 1: the first at its full duration (drawn fully faded, still there), the
	// second at half (w = 128: every channel 127).
	m_spWC->Update(1.0f);
	lDraws = Draw();
	ASSERT_EQ(lDraws.size(), 1u);
	EXPECT_EQ(lDraws[0].m_lCol, (std::vector<uint32> {0x00000000, 0x00000000, 0x7f7f7f7f, 0x7f7f7f7f}));

	// The first wire's age is now 1.001, just past its duration of 1, so its slot is freed.
	// Reaching the duration exactly did not free it.
	m_spWC->Update(0.001f);
	EXPECT_EQ(Live().size(), 1u);
	EXPECT_FALSE(m_spWC->GetWire(0).m_Flags & CWIRE_FLAGS_LIVE);
	// The second wire's age becomes 2.001, past its duration of 2.
	m_spWC->Update(1.0f);
	EXPECT_TRUE(Live().empty());
	EXPECT_TRUE(Draw().empty());
	// The freed slots are free again.
	EXPECT_EQ(m_spWC->AllocWire(), 0);
	EXPECT_EQ(m_spWC->AllocWire(), 1);
}

TEST(WireContainerFade, ChannelsFadeByTheRoundedWeight)
{
	// The weight w is 255 x age / duration, rounded, and each channel c, alpha included, becomes c
	// + ((-c x w) >> 8). For c = 255 and w = 128 that is 255 + (-32640 >> 8) = 255 - 128 = 127.
	// Rounding down also lets 255 reach 0 at w = 255; rounding towards zero would leave 1.
	const struct
	{
		uint32 m_Color;
		fp32 m_Age, m_Duration;
		uint32 m_Expected;
	} lCases[] = {
		{0xffffffff, 0.0f, 4.0f, 0xffffffff},
		{0xffffffff, 2.0f, 4.0f, 0x7f7f7f7f}, // w = 127.5 -> 128
		{0xffffffff, 4.0f, 4.0f, 0x00000000}, // w = 255
		{0xffffffff, 9.0f, 4.0f, 0x00000000}, // clamped
		{0x80402001, 1.0f, 4.0f, 0x60301800}, // w = 64; 1 + (-64 >> 8) = 0: the shift rounds down
		{0xff00ff00, 0.0f, 0.0f, 0xff00ff00}, // no lifetime: full colour
	};
	for (const auto& c : lCases)
		EXPECT_EQ(WireContainer_FadeColor(c.m_Color, c.m_Age, c.m_Duration).m_Pixel, c.m_Expected)
			<< std::hex << c.m_Color << " age " << c.m_Age;
}

TEST_F(CWireContainerTest, LiveWiresAreDrawnAdditivelyInBatchesOf256)
{
	// One exactly full batch, which must not be followed by an empty draw, and one wire more,
	// which needs a second draw.
	const int lCounts[] = {256, 257};
	for (int n : lCounts)
	{
		// Starts again with empty slots; the wires of the first round would otherwise still be
		// live in the second.
		m_spWC->Create(300);
		// The wire's number is its x coordinate, so a vertex in a recorded draw tells which wire
		// it came from.
		for (int i = 0; i < n; i++)
			m_spWC->RenderWire(CVec3Dfp32(fp32(i), 0, 0), CVec3Dfp32(fp32(i), 1, 0), 0xff00ff00, 1.0f, false);
		const int RasterBefore = m_spRC->GetAttrib().m_RasterMode;
		std::vector<CRCCall> lDraws = Draw();
		ASSERT_EQ(int(lDraws.size()), n == 256 ? 1 : 2) << n;
		// Counts indices, not wires: 256 wires with two ends each.
		EXPECT_EQ(lDraws[0].m_Int0, 512);
		EXPECT_EQ(lDraws[0].m_lV.size(), 512u);
		EXPECT_EQ(lDraws[0].m_Attrib.m_RasterMode, CRC_RASTERMODE_ADD);
		for (int k = 0; k < 512; k++)
			ASSERT_EQ(lDraws[0].m_lIndices[k], k);
		// The second end of wire 255, the last in the batch.
		EXPECT_TRUE(Near(lDraws[0].m_lV[511], CVec3Dfp32(255, 1, 0)));
		if (n == 257)
		{
			// Indices count from the start of their own batch, so wire 256 has 0 and 1, not 512
			// and 513.
			EXPECT_EQ(lDraws[1].m_lIndices, (std::vector<uint16> {0, 1}));
			ASSERT_EQ(lDraws[1].m_lV.size(), 2u);
			EXPECT_TRUE(Near(lDraws[1].m_lV[0], CVec3Dfp32(256, 0, 0)));
			EXPECT_EQ(lDraws[1].m_lCol, (std::vector<uint32> {0xff00ff00, 0xff00ff00}));
		}
		// The attributes are popped and the geometry cleared afterwards.
		EXPECT_EQ(m_spRC->GetAttrib().m_RasterMode, RasterBefore);
		EXPECT_EQ(m_spRC->GetGeometry().m_pV, nullptr);
		EXPECT_EQ(m_spRC->GetGeometry().m_pCol, nullptr);
	}
}

TEST_F(CWireContainerTest, TheCategoryStackAnswersAllBitsWhenEmpty)
{
	EXPECT_EQ(m_spWC->GetCategory(), -1);
	// A pop on the empty stack changes nothing; the pushes that follow work as if it had not
	// happened.
	m_spWC->PopCategory();
	EXPECT_EQ(m_spWC->GetCategory(), -1);
	m_spWC->PushCategory(5);
	m_spWC->PushCategory(0x40);
	EXPECT_EQ(m_spWC->GetCategory(), 0x40);
	m_spWC->PopCategory();
	EXPECT_EQ(m_spWC->GetCategory(), 5);
	m_spWC->PopCategory();
	m_spWC->PopCategory();
	EXPECT_EQ(m_spWC->GetCategory(), -1);
}

TEST_F(CWireContainerTest, AVertexIsThreeAxisLinesOfLengthFour)
{
	m_spWC->Create(32);
	m_spWC->RenderVertex(CVec3Dfp32(10, 20, 30), 0xff0000ff, 1.0f, false);
	const auto l = Live();
	ASSERT_EQ(l.size(), 3u);
	// Each line is centred on the point and reaches 2 to either side, in the order x, y, z.
	EXPECT_TRUE(Near(std::get<0>(l[0]), CVec3Dfp32(8, 20, 30)) && Near(std::get<1>(l[0]), CVec3Dfp32(12, 20, 30)));
	EXPECT_TRUE(Near(std::get<0>(l[1]), CVec3Dfp32(10, 18, 30)) && Near(std::get<1>(l[1]), CVec3Dfp32(10, 22, 30)));
	EXPECT_TRUE(Near(std::get<0>(l[2]), CVec3Dfp32(10, 20, 28)) && Near(std::get<1>(l[2]), CVec3Dfp32(10, 20, 32)));
}

TEST_F(CWireContainerTest, AnArrowHasAShaftAndFourHeadLines)
{
	// Along x the auxiliary axis is z; along z (|z| >= 0.9) it is y.
	struct
	{
		CVec3Dfp32 m_v;
		// The ends lie at 0.8 of the vector, 0.12 of its length off the shaft. For length 10 that
		// is 8 along and 1.2 aside, for length 5 it is 4 and 0.6.
		std::vector<CVec3Dfp32> m_lHeadEnds; // the head's far ends, any order
	} lCases[] = {
		{CVec3Dfp32(10, 0, 0), {CVec3Dfp32(8, 0, 1.2f), CVec3Dfp32(8, 0, -1.2f), CVec3Dfp32(8, 1.2f, 0), CVec3Dfp32(8, -1.2f, 0)}},
		{CVec3Dfp32(0, 0, -5), {CVec3Dfp32(0, 0.6f, -4), CVec3Dfp32(0, -0.6f, -4), CVec3Dfp32(0.6f, 0, -4), CVec3Dfp32(-0.6f, 0, -4)}},
	};
	for (const auto& c : lCases)
	{
		m_spWC->Create(32);
		m_spWC->RenderVector(CVec3Dfp32(0, 0, 0), c.m_v, 0xffffffff, 1.0f, false);
		const auto l = Live();
		ASSERT_EQ(l.size(), 5u);
		EXPECT_TRUE(Near(std::get<0>(l[0]), CVec3Dfp32(0, 0, 0)) && Near(std::get<1>(l[0]), c.m_v));
		std::vector<CVec3Dfp32> lLeft = c.m_lHeadEnds;
		for (int i = 1; i < 5; i++)
		{
			EXPECT_TRUE(Near(std::get<0>(l[i]), c.m_v));
			auto it = std::find_if(lLeft.begin(), lLeft.end(), [&](const CVec3Dfp32& p) { return Near(p, std::get<1>(l[i])); });
			ASSERT_NE(it, lLeft.end()) << i;
			// A matched end is removed, so two head lines cannot both pass on the same one.
			lLeft.erase(it);
		}
	}
}

TEST_F(CWireContainerTest, BoxesHaveTwelveEdgesOfOneAxisEach)
{
	CMat4Dfp32 Frame;
	Frame.Unit();
	// Row 3 places the box's centre. With half extents of the same values the box runs from (0, 0,
	// 0) to (1, 2, 3), so all three forms must give the same edges.
	Frame.SetRow(3, CVec3Dfp32(0.5f, 1, 1.5f));
	for (int Form = 0; Form < 3; Form++)
	{
		m_spWC->Create(32);
		if (Form == 0)
			m_spWC->RenderAABB(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 2, 3), 0xffffffff, 1.0f, false);
		else if (Form == 1)
			m_spWC->RenderAABB(CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 2, 3)), 0xffffffff, 1.0f, false);
		else
			m_spWC->RenderOBB(Frame, CVec3Dfp32(0.5f, 1, 1.5f), 0xffffffff, 1.0f, false);
		const auto l = Live();
		ASSERT_EQ(l.size(), 12u) << Form;
		std::set<std::tuple<int, int, int, int>> lEdges;
		for (int i = 0; i < 12; i++)
		{
			const CVec3Dfp32 a = std::get<0>(l[i]), b = std::get<1>(l[i]);
			int nDiffer = 0, Axis = 0;
			for (int k = 0; k < 3; k++)
				if (std::fabs(a.k[k] - b.k[k]) > 1e-4f)
				{
					nDiffer++;
					Axis = k;
					// The sides are 1, 2 and 3 long, so an edge along axis k has length k + 1.
					EXPECT_NEAR(std::fabs(a.k[k] - b.k[k]), fp32(k + 1), 1e-4f);
				}
			EXPECT_EQ(nDiffer, 1);
			// The first four run along x, the next four along y, the last along z.
			EXPECT_EQ(Axis, i / 4) << Form << " edge " << i;
			// The key is the axis and the sum of both ends, twice the midpoint, so an edge's
			// direction does not matter. The x edge at y = 2, z = 3 gives (0, 1, 4, 6). Twelve
			// different keys mean that no edge is drawn twice.
			lEdges.emplace(Axis, int(std::lround(a.x + b.x)), int(std::lround(a.y + b.y)), int(std::lround(a.z + b.z)));
			for (int k = 0; k < 3; k++)
			{
				// Every end must be a corner: each coordinate is either 0 or the full side.
				EXPECT_TRUE(std::fabs(a.k[k]) < 1e-4f || std::fabs(a.k[k] - fp32(k + 1)) < 1e-4f);
				EXPECT_TRUE(std::fabs(b.k[k]) < 1e-4f || std::fabs(b.k[k] - fp32(k + 1)) < 1e-4f);
			}
		}
		EXPECT_EQ(lEdges.size(), 12u) << Form;
	}
}

TEST_F(CWireContainerTest, FramesDrawThreeArrowsOfLengthEightInTheirColours)
{
	const CVec3Dfp32 Pos(1, 2, 3);
	CQuatfp32 Rot;
	Rot.Unit();
	const CVec3Dfp32 lAxes[3] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1)};
	struct
	{
		uint32 m_Color;
		uint32 m_lExpected[3];
	} lCases[] = {
		{0xffffffff, {0xff7f0000, 0xff007f00, 0xff00007f}},
		{0xff123456, {0xff123456, 0xff123456, 0xff123456}},
	};
	for (int Form = 0; Form < 2; Form++)
		for (const auto& c : lCases)
		{
			m_spWC->Create(32);
			if (Form == 0)
				m_spWC->RenderQuaternion(Pos, Rot, c.m_Color, 1.0f, false);
			else
				m_spWC->RenderAxisRot(Pos, CAxisRotfp32(), c.m_Color, 1.0f, false);
			const auto l = Live();
			// Three arrows of five lines each, a shaft and four head lines, so the shaft of each
			// axis is at 5 x Axis.
			ASSERT_EQ(l.size(), 15u);
			for (int Axis = 0; Axis < 3; Axis++)
			{
				const auto& Shaft = l[5 * Axis];
				EXPECT_TRUE(Near(std::get<0>(Shaft), Pos));
				// Neither rotation turns anything, so the arrows point along the world axes, 8
				// long from the position.
				const CVec3Dfp32 Tip(Pos.x + 8 * lAxes[Axis].x, Pos.y + 8 * lAxes[Axis].y, Pos.z + 8 * lAxes[Axis].z);
				EXPECT_TRUE(Near(std::get<1>(Shaft), Tip)) << Axis;
				for (int i = 0; i < 5; i++)
					EXPECT_EQ(std::get<2>(l[5 * Axis + i]), c.m_lExpected[Axis]) << std::hex << c.m_Color << " axis " << Axis;
			}
		}
}
