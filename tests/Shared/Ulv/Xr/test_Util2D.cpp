// CRC_Util2D: priorities, clipping and texture coordinates of rectangles, the alpha
// fade, frames, textures, containers, lines, the refusals; text lines, word wrap, text
// boxes, progressive boxes and shadowed text; models drawn in a rectangle.
#include "MRC_Util2D.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Font.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestFont.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
// A font of every printable ASCII character, each 10 pixels wide, original size 10.
spCRC_Font MakeFont()
{
	// Many expected positions below follow from this width: two characters are 20 pixels wide and
	// start at (100 - 20) / 2 = 40 when centred in 100.
	return MakeTestFont(10);
}

// The 8-bit text widened as Latin-1 (byte 0xA7 stays 0x00A7).
std::u16string W(const std::string& _s)
{
	// The cast to uint8 comes first because char may be signed: 0xA7 would then widen to 0xFFA7
	// instead of 0x00A7.
	std::u16string r;
	for (char c : _s)
		r.push_back(char16_t(uint8(c)));
	return r;
}

// The fixture holds one utility with both ways of drawing: queued in m_spVBM or sent straight to
// m_RC, which records the calls. The environment and the surface context are declared first, so
// they exist before the utility, whose constructor refuses to run without them, and are destroyed
// after it.
class Util2D : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CSurfaceContextScope m_SC;
	spCTextureContainer_Plain m_spTextures;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	spCRC_Util2D m_spU;
	spCRC_Font m_spFont;
	CClipRect m_Clip{0, 0, 640, 480};

	void SetUp() override
	{
		// Width and height differ, so a test that mixes up the two axes of a texture coordinate
		// fails.
		m_spTextures = new CTextureContainer_Plain;
		m_spTextures->AddTexture(NTextureTest::MakeImage(32, 16, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
			CTC_TextureProperties(), 1, "T32X16");
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		// A failed ASSERT in SetUp makes gtest skip the test body, so no test goes on with a null
		// manager.
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 18, 256);
		ASSERT_TRUE(m_spVBM);
		m_spU = new CRC_Util2D;
		m_spFont = MakeFont();
	}

	void BeginVBM() { m_spU->Begin(&m_RC, &m_VP, m_spVBM); }
	// Begin gets no manager, so each draw reaches m_RC at once. The calls are cleared after Begin,
	// which leaves only those of the test's own draws.
	void BeginDirect()
	{
		m_spU->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
	}
	// The pointers lead to records held by the manager. Tests fetch the list again after they
	// begin the manager anew, and don't keep one across that.
	std::vector<CXR_VertexBuffer*> Queued()
	{
		std::vector<CXR_VertexBuffer*> l;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			l.push_back(m_spVBM->GetVB(i));
		return l;
	}
	std::vector<fp32> Priorities()
	{
		std::vector<fp32> l;
		for (CXR_VertexBuffer* pVB : Queued())
			l.push_back(pVB->m_Priority);
		return l;
	}
	// The virtual-screen pixel of a transformed position (the transform is a scale
	// and a translation).
	CVec2Dfp32 PixelOf(const CVec3Dfp32& _v)
	{
		// Undoes the scale and the translation per axis, which needs nonzero scales and no
		// rotation or skew. ARectanglesCornersAreItsPointsThroughTheTransform sets such a general
		// matrix and therefore compares transformed points instead.
		const CMat4Dfp32& T = *m_spU->GetTransform();
		return CVec2Dfp32((_v.k[0] - T.k[3][0]) / T.k[0][0], (_v.k[1] - T.k[3][1]) / T.k[1][1]);
	}
	// The pixel rectangle of a queued quad.
	CRct RectOf(const CXR_VertexBuffer* _pVB)
	{
		// Vertices 0 and 2 are opposite corners, top left and bottom right. Rounding removes the
		// small error left by the way through the transform, so whole pixels can be compared
		// exactly.
		const CVec2Dfp32 p0 = PixelOf(_pVB->m_pV[0]), p1 = PixelOf(_pVB->m_pV[2]);
		return CRct(int(std::lround(p0.k[0])), int(std::lround(p0.k[1])), int(std::lround(p1.k[0])), int(std::lround(p1.k[1])));
	}
	// The text draws that reached the render context: (pixel x, pixel y, glyphs, colour
	// of the first vertex).
	struct CTextDraw
	{
		int m_x, m_y, m_nGlyphs;
		uint32 m_Color;
	};
	// A glyph takes two triangles, hence half the primitive count. A rectangle drawn directly uses
	// the same render call and would show up here as a text of one glyph, so tests that read this
	// list draw only text.
	std::vector<CTextDraw> TextDraws()
	{
		std::vector<CTextDraw> l;
		for (const CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		{
			const CVec2Dfp32 p = PixelOf(c.m_lV[0]);
			l.push_back({int(std::lround(p.k[0])), int(std::lround(p.k[1])), c.m_Int0 / 2, c.m_lCol.empty() ? 0u : c.m_lCol[0]});
		}
		return l;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Priorities, clipping and the rectangle's record
// ---------------------------------------------------------------------------------
TEST_F(Util2D, PrioritiesStepPerDrawnRectangleAndRestartAtBegin)
{
	m_spU->SetPriority(7.0f, 0.25f); // before Begin: reset by it
	BeginVBM();
	for (int i = 0; i < 10; i++)
	{
		// Only the first of these three rectangles may take a priority step. If the other two did
		// as well, the second record would stand at 0.004 instead of 0.002.
		m_spU->Rect(m_Clip, CRct(i, 0, i + 5, 5), 0xFFFFFFFF);
		m_spU->Rect(m_Clip, CRct(700, 0, 710, 5), 0xFFFFFFFF); // wholly outside
		m_spU->Rect(m_Clip, CRct(i, 0, i, 5), 0xFFFFFFFF);     // zero width
	}
	const std::vector<fp32> l = Priorities();
	ASSERT_EQ(l.size(), 10u);
	for (int i = 0; i < 10; i++)
		EXPECT_NEAR(l[size_t(i)], 0.001f * fp32(i + 1), 1e-6f) << i;
	m_spU->End();

	// The manager has to begin again as well, or the ten records from above would still be in its
	// list.
	m_spVBM->Begin(&m_RC);
	BeginVBM();
	for (int i = 0; i < 5; i++)
	{
		// From here on the step is 0.5, counted from the 0.003 already reached: the fourth record
		// has 0.503 and the fifth 1.003.
		if (i == 3)
			m_spU->SetPriority(5.0f, 0.5f);
		m_spU->Rect(m_Clip, CRct(0, 0, 5, 5), 0xFFFFFFFF);
	}
	const std::vector<fp32> l2 = Priorities();
	ASSERT_EQ(l2.size(), 5u);
	EXPECT_NEAR(l2[2], 0.003f, 1e-6f);
	EXPECT_NEAR(l2[3], 0.503f, 1e-6f);
	EXPECT_NEAR(l2[4], 1.003f, 1e-6f);
}

TEST_F(Util2D, HalfClippedRectangleIsCutAndItsTextureCoordinatesContinue)
{
	BeginVBM();
	m_spU->SetTexture("T32X16");
	// The clip's offset moves what is drawn: x from -40 to 24 becomes -20 to 44, and y from -20 to
	// 12 becomes -10 to 22. Cutting at 0 leaves (0, 0, 44, 22).
	CClipRect Clip(CRct(0, 0, 100, 100), CPnt(20, 10));
	m_spU->SetTextureOrigin(Clip, CPnt(-40, -20)); // texture 0 at pixel (-20, -10)
	m_spU->Rect(Clip, CRct(-40, -20, 24, 12), 0xFF808080);
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_EQ(l.size(), 1u);
	const CXR_VertexBuffer* pVB = l[0];
	EXPECT_EQ(RectOf(pVB), CRct(0, 0, 44, 22));
	ASSERT_EQ(pVB->m_nTVComp[0], 2);
	// The uncut rectangle runs from u = 0 to 2 and v = 0 to 2; the cut one keeps that
	// mapping from pixel 0.
	const fp32* pTV = pVB->m_pTV[0];
	// Pixel 0 lies 20 texels right of the texture origin at -20, hence 20/32 and not 0. Entries 4
	// and 5 belong to vertex 2, at pixel 44: 44 + 20 = 64 texels, or u = 2.
	EXPECT_FLOAT_EQ(pTV[0], 20.0f / 32.0f);
	EXPECT_FLOAT_EQ(pTV[1], 10.0f / 16.0f);
	EXPECT_FLOAT_EQ(pTV[4], 64.0f / 32.0f);
	EXPECT_FLOAT_EQ(pTV[5], 32.0f / 16.0f);
	EXPECT_EQ(uint32(pVB->m_Color), 0xFF808080u);
	EXPECT_EQ(pVB->m_nPrim, 2);
	ASSERT_TRUE(pVB->m_pAttrib);
	// The second check gives the first its meaning: had the name not been found, both IDs could be
	// 0 and still agree.
	EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], m_spU->GetTextureID());
	EXPECT_NE(m_spU->GetTextureID(), 0);
}

TEST_F(Util2D, WithoutAManagerARectangleIsDrawnAtOnce)
{
	BeginDirect();
	m_spU->Rect(m_Clip, CRct(10, 20, 30, 40), 0xFF00FF00);
	const std::vector<CRCCall> l = m_RC.Calls("Render_IndexedTriangles");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Int0, 2);
	// Two triangles share the diagonal from corner 0 to corner 2, so four vertices are enough for
	// the quad.
	EXPECT_EQ(l[0].m_lIndices, (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
	ASSERT_EQ(l[0].m_lV.size(), 4u);
	const CVec2Dfp32 p0 = PixelOf(l[0].m_lV[0]), p2 = PixelOf(l[0].m_lV[2]);
	EXPECT_NEAR(p0.k[0], 10.0f, 1e-3f);
	EXPECT_NEAR(p0.k[1], 20.0f, 1e-3f);
	EXPECT_NEAR(p2.k[0], 30.0f, 1e-3f);
	EXPECT_NEAR(p2.k[1], 40.0f, 1e-3f);
	// The plane lies 16 units before the back plane.
	EXPECT_FLOAT_EQ(l[0].m_lV[0].k[2], m_VP.GetBackPlane() - 16.0f);
	// The fixture's manager exists and has begun, yet it stays empty because Begin was given none.
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
}

// Each corner of the cut rectangle (x0, y0), (x1, y0), (x1, y1), (x0, y1) is the point
// (x, y, 0) times the utility's transform, whatever that transform holds, and its
// texture coordinates are (x - origin x) x scale / texture width and the same in y;
// through the manager and drawn at once alike, to the bit.
TEST_F(Util2D, ARectanglesCornersAreItsPointsThroughTheTransform)
{
	// No entry of this matrix is zero, and it is no plain scale and translation. Code that leaves
	// out a term of the multiplication gets at least one corner wrong.
	CMat4Dfp32 M;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			M.k[r][c] = 0.37f * fp32(r + 1) - 0.11f * fp32(c * c) + ((r == c) ? 1.3f : 0.0f);
	CClipRect Clip(CRct(5, 7, 300, 200), CPnt(3, -4));
	// With the offset (3, -4) the rectangle covers x -7 to 80 and y 16 to 397. The clip area 5 to
	// 300 by 7 to 200 then cuts it on the left and at the bottom.
	const CRct Rect(-10, 20, 77, 401);
	// The cut area on screen: the rectangle moved by the offset, within the clip.
	const int x0 = 5, y0 = 20 - 4, x1 = 77 + 3, y1 = 200;
	const int lX[4] = {x0, x1, x1, x0}, lY[4] = {y0, y0, y1, y1};
	// The first pass draws directly, the second through the manager, and both are held to the same
	// expected corners. Only the second sets pTV, so texture coordinates are checked there alone.
	for (int bManager = 0; bManager < 2; bManager++)
	{
		if (bManager)
			BeginVBM();
		else
			BeginDirect();
		*m_spU->GetTransform() = M;
		m_spU->SetTexture("T32X16");
		m_spU->SetTextureOrigin(Clip, CPnt(-9, 13));
		m_spU->SetTextureScale(1.5f, 0.75f);
		m_spU->Rect(Clip, Rect, 0xFF102030);
		const CVec3Dfp32* pV = nullptr;
		const fp32* pTV = nullptr;
		std::vector<CRCCall> lCalls;
		if (bManager)
		{
			const std::vector<CXR_VertexBuffer*> l = Queued();
			ASSERT_EQ(l.size(), 1u);
			pV = l[0]->m_pV;
			pTV = l[0]->m_pTV[0];
		}
		else
		{
			lCalls = m_RC.Calls("Render_IndexedTriangles");
			ASSERT_EQ(lCalls.size(), 1u);
			ASSERT_EQ(lCalls[0].m_lV.size(), 4u);
			pV = lCalls[0].m_lV.data();
		}
		for (int i = 0; i < 4; i++)
		{
			// The expected point goes through the vector's own multiplication by the matrix and is
			// compared without tolerance, so the utility must arrive at identical floats.
			CVec3Dfp32 Expected(fp32(lX[i]), fp32(lY[i]), 0.0f);
			Expected *= M;
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(pV[i].k[k], Expected.k[k]) << "manager " << bManager << " corner " << i << " axis " << k;
			if (pTV)
			{
				// The integer difference is taken first, then the scale, then the division by the
				// texture size. For corner 0 this is (5 + 6) * 1.5 / 32 = 0.515625. Another order
				// of operations could round differently and fail the exact comparison.
				EXPECT_EQ(pTV[2 * i], fp32(lX[i] - (-9 + 3)) * 1.5f / 32.0f) << "corner " << i;
				EXPECT_EQ(pTV[2 * i + 1], fp32(lY[i] - (13 - 4)) * 0.75f / 16.0f) << "corner " << i;
			}
		}
		// Ends the span and empties the manager, so the next pass finds exactly one record in its
		// list.
		m_spU->End();
		m_spVBM->Begin(&m_RC);
	}
}

TEST_F(Util2D, AlphaFadeIsClampedAndStoredBack)
{
	// The fade multiplies the alpha byte and leaves the colour bytes alone: 0x80 at 0.5 becomes
	// 0x40. Values above 1 or below 0 are clamped, except for exactly -1, which means no fade and
	// is kept as it is.
	struct
	{
		fp32 m_Fade, m_Stored;
		uint32 m_Color;
	} lCases[] = {
		{1.5f, 1.0f, 0x80112233},
		{-0.5f, 0.0f, 0x00112233},
		{-1.0f, -1.0f, 0x80112233},
		{0.5f, 0.5f, 0x40112233},
	};
	for (const auto& c : lCases)
	{
		m_spVBM->Begin(&m_RC);
		BeginVBM();
		m_spU->SetAlphaFade(c.m_Fade);
		m_spU->Rect(m_Clip, CRct(0, 0, 4, 4), 0x80112233);
		ASSERT_EQ(Queued().size(), 1u);
		EXPECT_EQ(uint32(Queued()[0]->m_Color), c.m_Color) << c.m_Fade;
		EXPECT_EQ(m_spU->GetAlphaFade(), c.m_Stored) << c.m_Fade;
		m_spU->End();
		// End sets the fade back to -1, so it doesn't carry over into the next span.
		EXPECT_EQ(m_spU->GetAlphaFade(), -1.0f);
	}
}

TEST_F(Util2D, FrameOfOnePixelTakesTheCornerColour)
{
	for (bool bFlag : {false, true})
	{
		m_spVBM->Begin(&m_RC);
		BeginVBM();
		// One pixel leaves no room for separate edges, so a single record is queued. The flag
		// picks its colour: the first one when true, the second when false.
		m_spU->Frame(m_Clip, CRct(5, 5, 6, 6), 0xFFAAAAAA, 0xFF222222, bFlag);
		const std::vector<CXR_VertexBuffer*> l = Queued();
		ASSERT_EQ(l.size(), 1u) << bFlag;
		EXPECT_EQ(RectOf(l[0]), CRct(5, 5, 6, 6));
		EXPECT_EQ(uint32(l[0]->m_Color), bFlag ? 0xFFAAAAAAu : 0xFF222222u);
		m_spU->End();
	}
	// A larger frame: four edges, the light ones first.
	m_spVBM->Begin(&m_RC);
	BeginVBM();
	// The edges meet without overlapping: 9 + 6 + 10 + 7 = 32 pixels, just the outline of 10 by 8,
	// which is 2 * 18 - 4. No corner is painted twice, which matters for translucent colours.
	m_spU->Frame(m_Clip, CRct(0, 0, 10, 8), 0xFFAAAAAA, 0xFF222222, false);
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_EQ(l.size(), 4u);
	EXPECT_EQ(RectOf(l[0]), CRct(0, 0, 9, 1));
	EXPECT_EQ(RectOf(l[1]), CRct(0, 1, 1, 7));
	EXPECT_EQ(RectOf(l[2]), CRct(0, 7, 10, 8));
	EXPECT_EQ(RectOf(l[3]), CRct(9, 0, 10, 7));
}

TEST_F(Util2D, TexturesGiveTheirSizeAndRectanglesCoverIt)
{
	BeginVBM();
	// The size comes from the texture, so the rectangle ends at 5 + 32 = 37 and 7 + 16 = 23. The
	// texture starts at the rectangle's corner and not at pixel 0, which is why u is 0 there.
	m_spU->TextureRect(m_Clip, CPnt(5, 7), "T32X16", 0xFFFFFFFF, 1, 1);
	ASSERT_EQ(Queued().size(), 1u);
	EXPECT_EQ(RectOf(Queued()[0]), CRct(5, 7, 37, 23));
	const fp32* pTV = Queued()[0]->m_pTV[0];
	EXPECT_FLOAT_EQ(pTV[0], 0.0f);
	EXPECT_FLOAT_EQ(pTV[4], 1.0f);
	EXPECT_FLOAT_EQ(pTV[5], 1.0f);
	EXPECT_EQ(m_spU->GetTextureWidth(), 32);
	EXPECT_EQ(m_spU->GetTextureHeight(), 16);

	// With no texture the size is 1 by 1 and not 0, so dividing by it stays defined. A name that
	// isn't found returns false and leaves a width of 1 as well.
	m_spU->SetTexture(0);
	EXPECT_EQ(m_spU->GetTextureWidth(), 1);
	EXPECT_EQ(m_spU->GetTextureHeight(), 1);
	EXPECT_FALSE(m_spU->SetTexture("NO_SUCH_TEXTURE"));
	EXPECT_EQ(m_spU->GetTextureWidth(), 1);

	// Stretched: the texture spans the given size.
	m_spU->SetTexture("T32X16");
	// The coordinates still end at 1 although the rectangle is twice as wide and half as high as
	// the texture.
	m_spU->DrawTextureStretched(m_Clip, CPnt(0, 0), 64, 8, 0xFFFFFFFF);
	ASSERT_EQ(Queued().size(), 2u);
	EXPECT_EQ(RectOf(Queued()[1]), CRct(0, 0, 64, 8));
	EXPECT_FLOAT_EQ(Queued()[1]->m_pTV[0][4], 1.0f);
	EXPECT_FLOAT_EQ(Queued()[1]->m_pTV[0][5], 1.0f);

	// At its own size, and nothing without a texture.
	m_spU->DrawTexture(m_Clip, CPnt(3, 4), 0xFFFFFFFF);
	ASSERT_EQ(Queued().size(), 3u);
	EXPECT_EQ(RectOf(Queued()[2]), CRct(3, 4, 35, 20));
	m_spU->SetTexture(0);
	m_spU->DrawTexture(m_Clip, CPnt(3, 4), 0xFFFFFFFF);
	m_spU->DrawTextureStretched(m_Clip, CPnt(3, 4), 10, 10, 0xFFFFFFFF);
	EXPECT_EQ(Queued().size(), 3u);
}

TEST_F(Util2D, TextureContainersAreCountedPerAdd)
{
	spCTextureContainer spA = new CTextureContainer_Plain, spB = new CTextureContainer_Plain;
	// Added twice, the container survives one removal and is gone only after the second. Each add
	// therefore needs its own remove, and removing a container that was never added changes
	// nothing.
	m_spU->AddTextureContainer(spA);
	m_spU->AddTextureContainer(spA);
	m_spU->RemoveTextureContainer(spA);
	EXPECT_EQ(m_spU->GetTextureContainerCount(), 1);
	m_spU->RemoveTextureContainer(spB); // not listed
	EXPECT_EQ(m_spU->GetTextureContainerCount(), 1);
	m_spU->RemoveTextureContainer(spA);
	EXPECT_EQ(m_spU->GetTextureContainerCount(), 0);
}

TEST_F(Util2D, LinesGoToTheRenderContextEvenWithAManager)
{
	BeginVBM();
	m_RC.ClearCalls();
	// The clip's offset of 10 moves the line from x 0..20 to 10..30. The second line lies outside
	// the clip and makes no call at all.
	m_spU->Line(CClipRect(CRct(0, 0, 100, 100), CPnt(10, 0)), CPnt(0, 5), CPnt(20, 5), 0xFF0000FF);
	m_spU->Line(m_Clip, CPnt(700, 5), CPnt(800, 5), 0xFF0000FF); // wholly outside
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	const std::vector<CRCCall> l = m_RC.Calls("Render_Wire");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_NEAR(PixelOf(l[0].m_lV[0]).k[0], 10.0f, 1e-3f);
	EXPECT_NEAR(PixelOf(l[0].m_lV[1]).k[0], 30.0f, 1e-3f);
	EXPECT_EQ(l[0].m_Color, 0xFF0000FFu);
}

TEST_F(Util2D, AlphaCompareRectangleCarriesItsAttributes)
{
	BeginVBM();
	// The compare function and its reference travel in the record's attributes, so they take
	// effect when the manager draws the record and not at this call.
	m_spU->Rect_AlphaCompare(m_Clip, CRct(0, 0, 4, 4), 0xFFFFFFFF, CRC_COMPARE_GREATER, 128);
	ASSERT_EQ(Queued().size(), 1u);
	const CRC_Attributes* pA = Queued()[0]->m_pAttrib;
	EXPECT_EQ(pA->m_RasterMode, 0);
	EXPECT_EQ(pA->m_AlphaCompare, CRC_COMPARE_GREATER);
	EXPECT_EQ(pA->m_AlphaRef, 128);
}

TEST_F(Util2D, Refusals)
{
	// There has been no Begin yet. The same refusal is expected again after End, so the utility
	// must let go of the render context there.
	EXPECT_EQ(RaisedAt([&] { m_spU->GetRC(); }), std::make_pair(std::string("No RC. (Did you call this outside Begin/End?"), std::string("GetRC")));
	BeginDirect();
	EXPECT_EQ(RaisedAt([&] { m_spU->GetVBM(); }), std::make_pair(std::string("No VBM. (Did you call this outside Begin/End?"), std::string("GetVBM")));
	EXPECT_EQ(RaisedAt([&] { m_spU->DrawSurface(); }), std::make_pair(std::string("TODO"), std::string("DrawSurface")));
	m_spU->End();
	EXPECT_EQ(RaisedAt([&] { m_spU->GetRC(); }).first, "No RC. (Did you call this outside Begin/End?");
	{
		// The inner scope puts the surface context back before the next check. Without that, the
		// constructor would stop at the surface context again and never reach the message about
		// the texture context.
		CPutAside Aside("SYSTEM.SURFACECONTEXT");
		EXPECT_EQ(RaisedAt([] { CRC_Util2D U; }), std::make_pair(std::string("No surface-context available."), std::string("CRC_Util2D")));
	}
	CPutAside Aside("SYSTEM.TEXTURECONTEXT");
	EXPECT_EQ(RaisedAt([] { CRC_Util2D U; }).first, "No texture-context available.");
}

// ---------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------
TEST_F(Util2D, WordWrapSplitsAtBarsAndInsideLongWords)
{
	// The caller supplies the line buffers, and Text_WordWrap fills them through the pointer array
	// and returns how many it used.
	wchar Lines[4][512];
	wchar* pLines[4] = {Lines[0], Lines[1], Lines[2], Lines[3]};
	struct
	{
		// A bar ends a line and is dropped, while a space stays at the end of its line. "ab cd "
		// is 60 pixels wide and fits a width of 60, so the limit is inclusive. A word that is too
		// long is cut at the last character that fits.
		const char* m_pText;
		int m_Width;
		std::vector<std::string> m_lLines;
	} lCases[] = {
		{"ab|cd", 100, {"ab", "cd"}},
		{"abcdefgh", 30, {"abc", "def", "gh"}},
		{"ab cd ef", 60, {"ab cd ", "ef"}},
	};
	for (const auto& c : lCases)
	{
		const std::u16string Text = W(c.m_pText);
		const int n = m_spU->Text_WordWrap(m_spFont, c.m_Width, (const wchar*)Text.c_str(), int(Text.size()), pLines, 4);
		ASSERT_EQ(n, int(c.m_lLines.size())) << c.m_pText;
		for (int i = 0; i < n; i++)
			EXPECT_EQ(std::u16string((const char16_t*)pLines[i]), W(c.m_lLines[size_t(i)])) << c.m_pText << " " << i;
	}
	// At most the given number of lines.
	const std::u16string Long = W("a|b|c|d|e|f");
	// The text has six pieces, but the last argument allows only four lines, and the rest is
	// dropped.
	EXPECT_EQ(m_spU->Text_WordWrap(m_spFont, 100, (const wchar*)Long.c_str(), int(Long.size()), pLines, 4), 4);

	const std::u16string TooLong(1025, u'x');
	// A text of 1025 characters is refused as a whole: no line is returned and one message is
	// logged. The 1000 characters of the next test still wrap.
	EXPECT_EQ(m_spU->Text_WordWrap(m_spFont, 100, (const wchar*)TooLong.c_str(), 1025, pLines, 4), 0);
	EXPECT_EQ(m_Env.Written("CMWnd_Text_WordWrap, Tried to draw a string larger than 511 bytes"), 1);
}

TEST_F(Util2D, WordWrapOfALongTextKeepsEveryLineWithinItsBuffer)
{
	// 1000 characters without a break point, wrapped at 600 pixels (60 characters).
	wchar Lines[31][512];
	// There are more buffers than the text needs, so the line limit can't be what ends the
	// wrapping.
	wchar* pLines[31];
	for (int i = 0; i < 31; i++)
		pLines[i] = Lines[i];
	const std::u16string Text(1000, u'y');
	const int n = m_spU->Text_WordWrap(m_spFont, 600, (const wchar*)Text.c_str(), 1000, pLines, 31);
	// 1000 characters at 60 a line make 16 full lines and one of 40.
	ASSERT_EQ(n, 17);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(std::u16string((const char16_t*)pLines[i]).size(), 60u);
	EXPECT_EQ(std::u16string((const char16_t*)pLines[16]).size(), 40u);
}

TEST_F(Util2D, TextLinesGoThroughTheManagerWithTheNextPriority)
{
	BeginVBM();
	m_spU->Rect(m_Clip, CRct(0, 0, 4, 4), 0xFFFFFFFF);
	// The rectangle took 0.001, so the text gets 0.002. Its three glyphs share one record of 3 * 4
	// = 12 vertices. The empty text below adds no record.
	m_spU->Text(m_Clip, m_spFont, 10, 20, "abc", 0xFF00FF00);
	m_spU->Text(m_Clip, m_spFont, 10, 20, "", 0xFF00FF00); // nothing to draw
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_EQ(l.size(), 2u);
	EXPECT_NEAR(l[1]->m_Priority, 0.002f, 1e-6f);
	EXPECT_EQ(l[1]->m_nV, 12);
	const CVec2Dfp32 p = PixelOf(l[1]->m_pV[0]);
	EXPECT_NEAR(p.k[0], 10.0f, 1e-3f);
	EXPECT_NEAR(p.k[1], 20.0f, 1e-3f);
}

TEST_F(Util2D, FontMeasuresAgreeForTheThreeKindsOfText)
{
	// {text, width, break at words only, characters that fit}
	const std::tuple<const char*, int, bool, int> lFits[] = {
		{"ab cd ef", 45, true, 3}, {"ab cd ef", 45, false, 4}, {"abcdef", 100, true, 6}};
	// A width of 45 holds four characters, "ab c". When only word breaks count, the fit goes back
	// to just after the space and gives 3. A text that fits entirely gives its own length, 6, and
	// not the 10 that 100 pixels could hold.
	for (const auto& [pText, Width, bWord, nFit] : lFits)
	{
		SCOPED_TRACE(pText);
		const std::u16string Wide = W(pText);
		const wchar* pWide = (const wchar*)Wide.c_str();
		const CStr Str(pText);
		EXPECT_EQ(CRC_Util2D::GetFit(m_spFont, pText, Width, bWord), nFit);
		EXPECT_EQ(CRC_Util2D::GetFit(m_spFont, pWide, Width, bWord), nFit);
		EXPECT_EQ(CRC_Util2D::GetFit(m_spFont, Str, Width, bWord), nFit);
		const int w = 10 * int(strlen(pText));
		EXPECT_EQ(CRC_Util2D::GetWidth(m_spFont, pText), w);
		EXPECT_EQ(CRC_Util2D::GetWidth(m_spFont, pWide), w);
		EXPECT_EQ(CRC_Util2D::GetWidth(m_spFont, Str), w);
		EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, pText), 10);
		EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, pWide), 10);
		EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, Str), 10);
	}
	// Without text the height is the font's own size, truncated.
	m_spFont->m_OriginalSize = 12.75f;
	const wchar Empty[1] = {0};
	// The casts choose between the overloads, since a bare nullptr would fit more than one. Null
	// and empty text must both lead to the font size, 12.75 cut to 12.
	EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, (const char*)nullptr), 12);
	EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, ""), 12);
	EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, (const wchar*)nullptr), 12);
	EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, Empty), 12);
	EXPECT_EQ(CRC_Util2D::GetHeight(m_spFont, CStr()), 12);
}

TEST_F(Util2D, LocalizedTextIsDrawnAsItsLocalizedCharacters)
{
	// No string table holds the key: the key's name is its text.
	struct SCase
	{
		const char* m_pName;
		std::string m_Text;
		int m_nGlyphs;
	};
	// The key ends at the first space: "ab ", "KEY" and " cd" make 3 + 3 + 3 = 9 glyphs. The mark
	// and its letter L are not drawn.
	const SCase lCases[] = {
		{"key", "\xA7LHELLO", 5},
		{"key in a text", "ab \xA7LKEY cd", 9},
		{"no key", "abc", 3},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const std::u16string Wide = W(Case.m_Text);
		// The three kinds are the overloads for CStr, wide and 8-bit text, and all of them must
		// draw the same.
		for (int Kind = 0; Kind < 3; Kind++)
		{
			SCOPED_TRACE(Kind);
			BeginDirect();
			// The offset of the clip is added to the text position: 10 + 5 = 15 and 20 + 7 = 27.
			const CClipRect Clip(CRct(0, 0, 640, 480), CPnt(5, 7));
			if (Kind == 0)
				m_spU->Text_Localized(Clip, m_spFont, 10, 20, CStr(Case.m_Text.c_str()), 0xFF00FF00);
			else if (Kind == 1)
				m_spU->Text_Localized(Clip, m_spFont, 10, 20, (const wchar*)Wide.c_str(), 0xFF00FF00);
			else
				m_spU->Text_Localized(Clip, m_spFont, 10, 20, Case.m_Text.c_str(), 0xFF00FF00);
			const std::vector<CTextDraw> l = TextDraws();
			ASSERT_FALSE(l.empty());
			// The glyphs are summed over the draws, so the test doesn't depend on how many calls a
			// text is split into. Only the first draw has to sit at the start position.
			int nGlyphs = 0;
			for (const CTextDraw& d : l)
				nGlyphs += d.m_nGlyphs;
			EXPECT_EQ(nGlyphs, Case.m_nGlyphs);
			EXPECT_EQ(l[0].m_x, 15);
			EXPECT_EQ(l[0].m_y, 27);
			EXPECT_EQ(l[0].m_Color, 0xFF00FF00u);
			m_spU->End();
		}
	}
}

TEST_F(Util2D, TextWithoutAFontOrPositionDrawsNothing)
{
	BeginDirect();
	// The two variables are passed by address to Text_BoxProgress, which must leave them at 3 and
	// 4 when it refuses.
	int x = 3, y = 4;
	m_spU->Text(m_Clip, nullptr, 0, 0, "ab", 0xFFFFFFFF);
	m_spU->Text_Shadowed(m_Clip, nullptr, CStr("ab"), 0, 0, WSTYLE_TEXT_SHADOW, 0xFFFFFFFF, 0, 0, 100, 100);
	EXPECT_EQ(m_spU->Text_Box(m_Clip, nullptr, CStr("a|b"), 0, 0, 0, 0xFFFFFFFF, 0, 0, 100, 100), 0);
	EXPECT_EQ(m_spU->Text_BoxProgress(m_Clip, nullptr, CStr("a|b"), &x, &y, 0, 0xFFFFFFFF, 0, 0, 100, 100, 1.0f), 0);
	EXPECT_EQ(m_spU->Text_BoxProgress(m_Clip, m_spFont, CStr("a|b"), nullptr, &y, 0, 0xFFFFFFFF, 0, 0, 100, 100, 1.0f), 0);
	EXPECT_EQ(m_spU->Text_BoxProgress(m_Clip, m_spFont, CStr("a|b"), &x, nullptr, 0, 0xFFFFFFFF, 0, 0, 100, 100, 1.0f), 0);
	EXPECT_TRUE(TextDraws().empty());
	EXPECT_EQ(std::make_pair(x, y), std::make_pair(3, 4));
	m_spU->End();

	// A manager that has no room for the text's record: nothing is queued.
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spFull = NewBegunVBM(RC, m_VP, 64, 16);
	m_spU->Begin(&RC, &m_VP, spFull);
	m_spU->Text(m_Clip, m_spFont, 10, 20, "abc", 0xFF00FF00);
	EXPECT_EQ(spFull->GetVBCount(), 0);
	m_spU->End();
}

TEST_F(Util2D, WordWrapCarriesTheCodesMetIntoTheNextLines)
{
	wchar Lines[4][512];
	wchar* pLines[4] = {Lines[0], Lines[1], Lines[2], Lines[3]};
	struct SCase
	{
		const char* m_pText;
		int m_Width;
		std::vector<std::string> m_lLines;
	};
	// The literals are split after \xA7 because a hex escape swallows every hex digit that
	// follows, and "c" is one. In the second row the third line repeats both colour codes although
	// only the second was in force, and the codes don't count towards the 30 pixels.
	const SCase lCases[] = {
		// The colour code takes no width and starts the second line again.
		{"\xA7" "cf00abcd efgh", 50, {"\xA7" "cf00abcd ", "\xA7" "cf00efgh"}},
		// Codes of every line so far, in order.
		{"\xA7" "cf00ab \xA7" "c0f0cd ef", 30, {"\xA7" "cf00ab ", "\xA7" "cf00\xA7" "c0f0cd ", "\xA7" "cf00\xA7" "c0f0ef"}},
		// Nothing fits a width narrower than one character.
		{"abc", 5, {}},
		// Nor do the codes before such a character make a line of their own (they would
		// make the same line again up to the line limit).
		{"\xA7" "cf00abc", 5, {}},
		// A size code of 40 makes "c" 40 wide: the line after "ab " has only the code.
		{"ab \xA7" "Z40cd", 30, {"ab "}},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		const std::u16string Text = W(Case.m_pText);
		const int n = m_spU->Text_WordWrap(m_spFont, Case.m_Width, (const wchar*)Text.c_str(), int(Text.size()), pLines, 4);
		// The count is asserted before the buffers are compared, since buffers past it may still
		// hold lines of an earlier case.
		ASSERT_EQ(n, int(Case.m_lLines.size()));
		for (int i = 0; i < n; i++)
			EXPECT_EQ(std::u16string((const char16_t*)pLines[i]), W(Case.m_lLines[size_t(i)])) << i;
	}
	// No font, no text or no room for a line: no lines.
	const std::u16string Text = W("ab");
	EXPECT_EQ(m_spU->Text_WordWrap(nullptr, 100, (const wchar*)Text.c_str(), 2, pLines, 4), 0);
	EXPECT_EQ(m_spU->Text_WordWrap(m_spFont, 100, nullptr, 2, pLines, 4), 0);
	EXPECT_EQ(m_spU->Text_WordWrap(m_spFont, 100, (const wchar*)Text.c_str(), 2, pLines, 0), 0);
}

TEST_F(Util2D, TextBoxAlignsOneLinePerFlag)
{
	// An alignment flag is used up by the line it aligns. Centring takes the first line, (100 -
	// 20) / 2 = 40. Right alignment then takes the second, 100 - 40 = 60, or the first if it
	// stands alone, 100 - 20 = 80. Later lines start at the left.
	struct
	{
		int m_Flags;
		std::vector<int> m_lX;
	} lCases[] = {
		{WSTYLE_TEXT_CENTER, {40, 0, 0}},
		{WSTYLE_TEXT_CENTER | WSTYLE_TEXT_RIGHTALIGN, {40, 60, 0}},
		{WSTYLE_TEXT_RIGHTALIGN, {80, 0, 0}},
		{0, {0, 0, 0}},
	};
	for (const auto& c : lCases)
	{
		BeginDirect();
		EXPECT_EQ(m_spU->Text_Box(m_Clip, m_spFont, CStr("ab|abcd|abcdef"), 0, 50, c.m_Flags, 0xFFFFFFFF, 0, 0, 100, 100), 3);
		const std::vector<CTextDraw> l = TextDraws();
		ASSERT_EQ(l.size(), 3u);
		for (int i = 0; i < 3; i++)
		{
			EXPECT_EQ(l[size_t(i)].m_x, c.m_lX[size_t(i)]) << c.m_Flags << " " << i;
			EXPECT_EQ(l[size_t(i)].m_y, 50 + 10 * i);
		}
		m_spU->End();
	}
	// Centred vertically: three lines of 10 in a box of 100 start at 35.
	BeginDirect();
	// The height of all three lines is known before the first is placed: (100 - 30) / 2 = 35.
	m_spU->Text_Box(m_Clip, m_spFont, CStr("a|b|c"), 0, 0, WSTYLE_TEXT_CENTERY, 0xFFFFFFFF, 0, 0, 100, 100);
	ASSERT_EQ(TextDraws().size(), 3u);
	EXPECT_EQ(TextDraws()[0].m_y, 35);
}

TEST_F(Util2D, TextBoxPieceLongerThanALineDrawsNothing)
{
	BeginDirect();
	// The bad piece comes between two good ones. The returned 1 counts only the piece before it,
	// and not even that one is drawn, so a return value above 0 doesn't mean that text appeared.
	const std::string Text = "ab|" + std::string(512, 'x') + "|cd";
	EXPECT_EQ(m_spU->Text_Box(m_Clip, m_spFont, CStr(Text.c_str()), 0, 0, 0, 0xFFFFFFFF, 0, 0, 640, 100), 1);
	EXPECT_TRUE(TextDraws().empty());
	// 511 characters still make a line.
	const std::string Fits = "ab|" + std::string(511, 'x');
	// With the terminating zero, 511 characters just fill a line buffer of 512.
	EXPECT_EQ(m_spU->Text_Box(m_Clip, m_spFont, CStr(Fits.c_str()), 0, 0, 0, 0xFFFFFFFF, 0, 0, 640, 100), 2);
	// Word wrap comes from Text_WordWrap.
	m_RC.ClearCalls();
	// At 30 pixels the text wraps into "abc", "def" and "gh". The calls were cleared first, so the
	// three draws counted below belong to this box alone.
	EXPECT_EQ(m_spU->Text_Box(m_Clip, m_spFont, CStr("abcdefgh"), 0, 0, WSTYLE_TEXT_WORDWRAP, 0xFFFFFFFF, 0, 0, 30, 100), 3);
	EXPECT_EQ(TextDraws().size(), 3u);
}

TEST_F(Util2D, TextBoxProgressDrawsTheLeadingPart)
{
	// The position comes back just after the last drawn glyph in x and one line lower in y: five
	// glyphs from 100 give 150, and 50 becomes 60. With nothing to draw, as for a negative or NaN
	// progress, it stays as it was.
	struct
	{
		const char* m_pText;
		fp32 m_Progress;
		std::vector<int> m_lGlyphs;
		int m_x, m_y; // returned position from (100, 50)
	} lCases[] = {
		{"abcdefghij", 0.5f, {5}, 150, 60},
		{"abcdefghij", 2.0f, {10}, 200, 60},
		{"abcdefghij", -1.0f, {}, 100, 50},
		{"abcdefghij", std::numeric_limits<fp32>::quiet_NaN(), {}, 100, 50},
		// 21 characters: a limit of 12, grown by 4 after the first line.
		{"abcdefghij|klmnopqrst", 12.5f / 21.0f, {10, 6}, 160, 70},
	};
	for (const auto& c : lCases)
	{
		BeginDirect();
		int x = 100, y = 50;
		m_spU->Text_BoxProgress(m_Clip, m_spFont, CStr(c.m_pText), &x, &y, 0, 0xFFFFFFFF, 0, 0, 400, 100, c.m_Progress);
		std::vector<int> lGlyphs;
		for (const CTextDraw& d : TextDraws())
			lGlyphs.push_back(d.m_nGlyphs);
		EXPECT_EQ(lGlyphs, c.m_lGlyphs) << c.m_pText << " " << c.m_Progress;
		EXPECT_EQ(x, c.m_x) << c.m_Progress;
		EXPECT_EQ(y, c.m_y) << c.m_Progress;
		m_spU->End();
	}
}

TEST_F(Util2D, TextBoxProgressAlignsEveryLineAndCentresTheBlock)
{
	// Two lines of 2 and 4 characters in a box 100 wide and 100 high.
	struct SCase
	{
		int m_Flags;
		std::vector<int> m_lX;
		int m_y0;
		int m_ReturnedX, m_ReturnedY; // from (0, 0)
	};
	const SCase lCases[] = {
		{WSTYLE_TEXT_CENTER, {40, 30}, 0, 40, 20},
		{WSTYLE_TEXT_RIGHTALIGN, {80, 60}, 0, 40, 20},
		// Centred vertically on two lines of 10: the block starts at 40.
		{WSTYLE_TEXT_CENTERY, {0, 0}, 40, 40, 60},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Flags);
		BeginDirect();
		int x = 0, y = 0;
		EXPECT_EQ(m_spU->Text_BoxProgress(m_Clip, m_spFont, CStr("ab|abcd"), &x, &y, Case.m_Flags, 0xFFFFFFFF, 0, 0, 100,
					  100, 1.0f),
			2);
		const std::vector<CTextDraw> l = TextDraws();
		ASSERT_EQ(l.size(), 2u);
		for (size_t i = 0; i < 2; i++)
		{
			EXPECT_EQ(l[i].m_x, Case.m_lX[i]) << i;
			EXPECT_EQ(l[i].m_y, Case.m_y0 + 10 * int(i)) << i;
		}
		EXPECT_EQ(x, Case.m_ReturnedX);
		EXPECT_EQ(y, Case.m_ReturnedY);
		m_spU->End();
	}
	// A piece longer than a line draws nothing.
	BeginDirect();
	int x = 0, y = 0;
	const std::string Text = "ab|" + std::string(512, 'x');
	// As in Text_Box, the piece before the long one is counted in the result but not drawn.
	EXPECT_EQ(m_spU->Text_BoxProgress(m_Clip, m_spFont, CStr(Text.c_str()), &x, &y, 0, 0xFFFFFFFF, 0, 0, 640, 100, 1.0f), 1);
	EXPECT_TRUE(TextDraws().empty());
	m_spU->End();
}

TEST_F(Util2D, ShadowedTextDrawsItsCopiesInFlagOrder)
{
	// The third number of a draw is an index into lColors: 1 is the text, 2 the highlight and 3
	// the shadow. The text comes last and so covers its copies. It moves from (10, 20) to (11, 21)
	// once there is a shadow, and the swap flag exchanges the places of highlight and shadow but
	// not their order.
	struct
	{
		int m_Flags;
		std::vector<std::vector<int>> m_lDraws; // x, y, colour
	} lCases[] = {
		{0, {{10, 20, 1}}},
		{WSTYLE_TEXT_SHADOW, {{12, 22, 3}, {11, 21, 1}}},
		{WSTYLE_TEXT_HIGHLIGHT | WSTYLE_TEXT_SHADOW, {{10, 20, 2}, {12, 22, 3}, {11, 21, 1}}},
		{WSTYLE_TEXT_HIGHLIGHT | WSTYLE_TEXT_SHADOW | WSTYLE_TEXT_SWAPSHADOW, {{12, 22, 2}, {10, 20, 3}, {11, 21, 1}}},
	};
	const uint32 lColors[4] = {0, 0xFF111111, 0xFF222222, 0xFF333333};
	for (const auto& c : lCases)
	{
		BeginDirect();
		m_spU->Text_Shadowed(m_Clip, m_spFont, CStr("ab"), 10, 20, c.m_Flags, lColors[1], lColors[2], lColors[3], 0, 0);
		const std::vector<CTextDraw> l = TextDraws();
		ASSERT_EQ(l.size(), c.m_lDraws.size()) << c.m_Flags;
		for (size_t i = 0; i < l.size(); i++)
		{
			EXPECT_EQ(l[i].m_x, c.m_lDraws[i][0]) << c.m_Flags << " " << i;
			EXPECT_EQ(l[i].m_y, c.m_lDraws[i][1]) << c.m_Flags << " " << i;
			EXPECT_EQ(l[i].m_Color, lColors[c.m_lDraws[i][2]]) << c.m_Flags << " " << i;
		}
		m_spU->End();
	}
	// Centred in a width.
	BeginDirect();
	// The width and height are measured from the given position: x is 10 + (100 - 20) / 2 = 50 and
	// y is 20 + (30 - 10) / 2 = 30.
	m_spU->Text_Shadowed(m_Clip, m_spFont, CStr("ab"), 10, 20, WSTYLE_TEXT_CENTER | WSTYLE_TEXT_CENTERY, 0xFFFFFFFF, 0, 0, 100, 30);
	ASSERT_EQ(TextDraws().size(), 1u);
	EXPECT_EQ(TextDraws()[0].m_x, 50);
	EXPECT_EQ(TextDraws()[0].m_y, 30);
}

// ---------------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------------
namespace
{
// A model that notes how it is rendered and asks the view-clip interface for two
// render infos, queueing one record at each.
class CNoteModel : public CXR_Model
{
public:
	// Null unless a test sets it. DrawModel needs a skeleton and draws nothing without one, while
	// DrawModelView does without.
	CXR_Skeleton* m_pSkel = nullptr;
	int m_nRendered = 0;
	// Starts at -1, as does the queue count, so a model that was never rendered can't be mistaken
	// for one that got 0.
	int m_Flags = -1;
	int m_nQueuedBefore = -1;
	fp32 m_FOV = 0.0f;
	fp32 m_Aspect = 0.0f;
	std::vector<fp32> m_lInfoPriorities;
	CMat4Dfp32 m_VMat;

	CXR_Skeleton* GetSkeleton() override { return m_pSkel; }
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*) override
	{
		_Box.m_Min = CVec3Dfp32(-1, -1, 0);
		_Box.m_Max = CVec3Dfp32(1, 1, 4);
	}
	void OnRender(CXR_Engine*, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32& _VMat, int _Flags) override
	{
		m_nRendered++;
		m_Flags = _Flags;
		m_VMat = _VMat;
		// The queue and the viewport are read during the call, since DrawModel flushes the manager
		// and puts the earlier viewport back afterwards.
		m_nQueuedBefore = _pVBM->GetVBCount();
		m_FOV = _pRC->Viewport_Get()->GetFOV();
		m_Aspect = _pRC->Viewport_Get()->GetAspectRatio();
		// The flags start at 77 to prove that the call really writes them. Asking twice shows
		// whether each render info gets a priority of its own, and within one info the opaque and
		// transparent bases have to match.
		for (int i = 0; i < 2; i++)
		{
			CXR_RenderInfo Info;
			Info.m_Flags = 77;
			EXPECT_TRUE(_pViewClip->View_GetClip_Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0, 0, nullptr, &Info));
			EXPECT_EQ(Info.m_Flags, 0);
			EXPECT_EQ(Info.m_BasePriority_Opaque, Info.m_BasePriority_Transparent);
			m_lInfoPriorities.push_back(Info.m_BasePriority_Opaque);
		}
	}
};
} // namespace

TEST_F(Util2D, DrawModelWithoutSkeletonDrawsNothing)
{
	CNoteModel Model;
	BeginVBM();
	m_RC.ClearCalls();
	// The first call has a model without a skeleton, the second no model at all. Both must return
	// before the background is queued or the render context is touched.
	m_spU->DrawModel(nullptr, m_Clip, CRct(10, 10, 110, 110), nullptr, &Model, nullptr);
	m_spU->DrawModel(nullptr, m_Clip, CRct(10, 10, 110, 110), nullptr, nullptr, nullptr);
	EXPECT_EQ(Model.m_nRendered, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	EXPECT_TRUE(m_RC.m_lCalls.empty());
}

TEST_F(Util2D, DrawModelDrawsADepthBackgroundAndTheModelBetweenFlushes)
{
	CXR_Skeleton Skel;
	CNoteModel Model;
	Model.m_pSkel = &Skel;
	CXR_AnimStateRec Anim;
	BeginVBM();
	m_spU->Rect(m_Clip, CRct(0, 0, 4, 4), 0xFFFFFFFF); // 0.001
	// The flush empties the manager but doesn't restart the priorities: the background goes on at
	// 0.002 and the two render infos get 0.003 and 0.004.
	m_spVBM->Flush(&m_RC, 0);
	m_spU->DrawModel(nullptr, m_Clip, CRct(10, 10, 110, 210), nullptr, &Model, &Anim);
	EXPECT_EQ(Model.m_nRendered, 1);
	EXPECT_EQ(Model.m_Flags, 4);
	// The background was queued before the model, so a count of 0 means it had already been
	// flushed when the model was rendered.
	EXPECT_EQ(Model.m_nQueuedBefore, 0);
	EXPECT_EQ(Model.m_FOV, 20.0f);
	ASSERT_EQ(Model.m_lInfoPriorities.size(), 2u);
	EXPECT_NEAR(Model.m_lInfoPriorities[0], 0.003f, 1e-6f); // after the background's 0.002
	EXPECT_NEAR(Model.m_lInfoPriorities[1], 0.004f, 1e-6f);
	// The camera looks down its x axis at the centre from a positive distance.
	CMat4Dfp32 Cam;
	// The model receives the view matrix. Its inverse is the camera's placement, with the position
	// in row 3.
	Model.m_VMat.InverseOrthogonal(Cam);
	EXPECT_GT(Cam.k[3][0], 0.0f);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0); // flushed after the model
	// The viewport is back.
	EXPECT_NE(m_RC.Viewport_Get()->GetFOV(), 20.0f);
}

TEST_F(Util2D, DrawModelBackgroundRecordHasDepthOnlyState)
{
	CXR_Skeleton Skel;
	CNoteModel Model;
	Model.m_pSkel = &Skel;
	BeginVBM();
	// Turned off so that the background record stays in the manager, where it can be read below.
	m_spU->SetImmediate(false);
	// The background is the first record of the span; read it from the manager's list
	// by drawing it alone through a model whose rectangle is empty after scaling.
	m_spU->SetCoordinateScale(CVec2Dfp32(0.001f, 0.001f));
	// 100 pixels times 0.001 is a tenth of a pixel, so no pixel remains for the model's view.
	m_spU->DrawModel(nullptr, m_Clip, CRct(10, 10, 110, 110), nullptr, &Model, nullptr);
	EXPECT_EQ(Model.m_nRendered, 0); // the scaled view is empty: no camera is built
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_EQ(l.size(), 1u);
	// Colour 0 with alpha blending leaves the picture as it is, while depth writes with a compare
	// that always passes replace the old depth. The model is thus not hidden by what was drawn
	// there before.
	EXPECT_EQ(uint32(l[0]->m_Color), 0u);
	const CRC_Attributes* pA = l[0]->m_pAttrib;
	EXPECT_EQ(pA->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(pA->m_ZCompare, CRC_COMPARE_ALWAYS);
	EXPECT_EQ(pA->m_Flags & (CRC_FLAGS_ZCOMPARE | CRC_FLAGS_ZWRITE), uint32(CRC_FLAGS_ZCOMPARE | CRC_FLAGS_ZWRITE));
	EXPECT_EQ(pA->m_TextureID[0], 0);
}

TEST_F(Util2D, DrawModelViewUsesItsCameraAndFieldOfView)
{
	CNoteModel Model;
	BeginVBM();
	// The model has no skeleton here and is rendered all the same. The three numbers are the
	// camera's position, and the field of view is 15 where DrawModel uses 20.
	m_spU->DrawModelView(m_Clip, CRct(0, 0, 200, 100), &Model, nullptr, 5.0f, 6.0f, 7.0f);
	EXPECT_EQ(Model.m_nRendered, 1);
	EXPECT_EQ(Model.m_FOV, 15.0f);
	EXPECT_EQ(Model.m_Aspect, 1.0f); // no system object: the viewport's own
	EXPECT_EQ(Model.m_Flags, 4);
	CMat4Dfp32 Cam;
	Model.m_VMat.InverseOrthogonal(Cam);
	EXPECT_NEAR(Cam.k[3][0], 5.0f, 1e-4f);
	EXPECT_NEAR(Cam.k[3][1], 6.0f, 1e-4f);
	EXPECT_NEAR(Cam.k[3][2], 7.0f, 1e-4f);
	// An empty view draws nothing.
	m_spU->DrawModelView(m_Clip, CRct(0, 0, 0, 100), &Model, nullptr, 5.0f, 6.0f, 7.0f);
	// The count is still 1 from the call above, so the view of zero width did not reach the model.
	EXPECT_EQ(Model.m_nRendered, 1);
}

TEST_F(Util2D, DrawModelEvaluatesOneLayerOnlyWithAnAnimationSet)
{
	CXR_Skeleton Skel;
	CNoteModel Model;
	Model.m_pSkel = &Skel;
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	CXR_AnimStateRec Anim;
	Anim.m_pSkeletonInst = spInst;
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	BeginVBM();
	m_spU->DrawModel(nullptr, m_Clip, CRct(0, 0, 100, 100), nullptr, &Model, &Anim);
	// The instance's skeleton pointer serves as the sign of an evaluation. The model was rendered
	// without an animation set, but its pose was left alone. The second call passes a set, and the
	// pointer then leads to the model's skeleton.
	EXPECT_EQ(spInst->m_pSkeleton, nullptr);
	m_spU->DrawModel(nullptr, m_Clip, CRct(0, 0, 100, 100), spSet, &Model, &Anim);
	EXPECT_EQ(spInst->m_pSkeleton, &Skel);
	EXPECT_EQ(Model.m_nRendered, 2);
}

// ---------------------------------------------------------------------------------
// Bevels and surfaces
// ---------------------------------------------------------------------------------
TEST_F(Util2D, Rect3DDrawsTheFaceThenTheLightAndDarkEdges)
{
	BeginVBM();
	m_spU->Rect3D(m_Clip, CRct(0, 0, 10, 6), 0xFFEEEEEE, 0xFF777777, 0xFF111111);
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_EQ(l.size(), 5u);
	// The edges overlap at the corners, unlike those of Frame. The top right pixel belongs to both
	// the top and the right edge, and the bottom left one to the left and the bottom edge, so the
	// order of the records decides between light and dark there.
	const CRct lRects[5] = {CRct(1, 1, 9, 5), CRct(0, 0, 1, 6), CRct(0, 0, 10, 1), CRct(9, 0, 10, 6), CRct(0, 5, 10, 6)};
	const uint32 lColors[5] = {0xFF777777, 0xFFEEEEEE, 0xFFEEEEEE, 0xFF111111, 0xFF111111};
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(RectOf(l[size_t(i)]), lRects[i]) << i;
		EXPECT_EQ(uint32(l[size_t(i)]->m_Color), lColors[i]) << i;
	}
}

TEST_F(Util2D, ASurfaceRendersTheRectangleThroughItsLayers)
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "FLAT";
	// The order matters: a sequence must exist before it can be given key frames, and GetBaseFrame
	// needs a key frame to return.
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName("T32X16");
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	spSurf->Init();
	// The ID is looked up by name and set by hand after Init. The records below are checked
	// against it.
	spSurf->GetBaseFrame()->m_lTextures[0].m_TextureID = m_Env.m_spTC->GetTextureID("T32X16");

	BeginVBM();
	m_spU->SetSurface(spSurf, 0.0f, 0);
	EXPECT_EQ(m_spU->GetSurface(), spSurf.Get());
	const CVec3Dfp32 Dim = spSurf->GetTextureMappingReferenceDimensions();
	EXPECT_EQ(m_spU->GetTextureWidth(), int(Dim.k[0]));
	EXPECT_EQ(m_spU->GetTextureHeight(), int(Dim.k[1]));
	m_spU->Rect(m_Clip, CRct(0, 0, 8, 8), 0xFFFFFFFF);
	const std::vector<CXR_VertexBuffer*> l = Queued();
	ASSERT_FALSE(l.empty());
	// All layers of the surface stay within one priority step, from 0.001 to below 0.002, so they
	// can't mix with a rectangle drawn next.
	for (CXR_VertexBuffer* pVB : l)
	{
		EXPECT_GE(pVB->m_Priority, 0.001f);
		EXPECT_LT(pVB->m_Priority, 0.002f);
		ASSERT_TRUE(pVB->m_pAttrib);
		EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], spSurf->GetBaseFrame()->m_lTextures[0].m_TextureID);
	}
	// A plain texture clears the surface.
	m_spU->SetTexture(0);
	EXPECT_EQ(m_spU->GetSurface(), nullptr);
}

namespace
{
// A display context that only answers its pixel aspect.
class CAspectDisplayContext : public CDisplayContext
{
public:
	// These overrides exist only so that the class can be created. The aspect itself is set and
	// kept by the base class.
	void Create() override {}
	int FindBestMode(int, int, int, int) override { return -1; }
	void SetMode(int) override {}
	int GetMode() override { return -1; }
	int SpawnWindow(int) override { return -1; }
	void DeleteWindow(int) override {}
	void* GetWindowHandle(int) override { return nullptr; }
	CImage* GetFrameBuffer(CClipRect&) override { return nullptr; }
	void CaptureScreenshot() override {}
};
} // namespace

TEST_F(Util2D, ModelViewportsTakeTheDisplayContextsPixelAspect)
{
	// The earlier tests have no system object. This scope provides one, first without a display
	// context and then with one, and both model calls must take the aspect from there.
	CSystemScope System;
	CNoteModel Model;
	CXR_Skeleton Skel;
	Model.m_pSkel = &Skel;
	BeginVBM();
	// A system without a display context leaves the viewport's aspect.
	m_spU->DrawModelView(m_Clip, CRct(0, 0, 200, 100), &Model, nullptr, 5.0f, 0.0f, 0.0f);
	EXPECT_EQ(Model.m_Aspect, 1.0f);
	TPtr<CAspectDisplayContext> spDC = new CAspectDisplayContext;
	spDC->SetPixelAspect(1.25f);
	System.m_pSystem->m_spDisplay = TPtr<CReferenceCount>(spDC.Get());
	m_spU->DrawModelView(m_Clip, CRct(0, 0, 200, 100), &Model, nullptr, 5.0f, 0.0f, 0.0f);
	EXPECT_EQ(Model.m_Aspect, 1.25f);
	m_spU->DrawModel(nullptr, m_Clip, CRct(0, 0, 200, 100), nullptr, &Model, nullptr);
	EXPECT_EQ(Model.m_Aspect, 1.25f);
	EXPECT_EQ(Model.m_FOV, 20.0f);
	// Takes the display context out of the system before the locals go. spDC is declared after
	// System and is destroyed first, and now it doesn't leave the system holding the context.
	System.m_pSystem->m_spDisplay = nullptr;
}

// A viewport with no area (or no scale at all) has no pixel plane: rectangles, lines
// and text draw nothing there, queued or direct, as a model in an empty rectangle does.
TEST_F(Util2D, AnEmptyViewportDrawsNothing)
{
	CRC_Viewport ZeroArea;
	ZeroArea.SetView(CClipRect(0, 0, 0, 0), CRct(0, 0, 0, 0));
	// A viewport that was never set up and one set to zero area are separate cases, as they need
	// not hold the same values inside.
	const struct
	{
		const char* m_pName;
		CRC_Viewport m_VP;
	} lCases[] = {{"never set up", CRC_Viewport()}, {"no area", ZeroArea}};
	for (const auto& Case : lCases)
		for (bool bQueued : {true, false})
		{
			SCOPED_TRACE(std::string(Case.m_pName) + (bQueued ? ", queued" : ", direct"));
			m_spU->Begin(&m_RC, &Case.m_VP, bQueued ? m_spVBM.Get() : nullptr);
			// Whatever Begin itself sent is dropped, so the empty lists below speak only of the
			// three draws.
			m_RC.ClearCalls();
			m_spU->Rect(m_Clip, CRct(10, 10, 50, 50), 0xFFFFFFFF);
			m_spU->Text(m_Clip, m_spFont, 10, 10, "text", 0xFFFFFFFF);
			m_spU->Line(m_Clip, CPnt(0, 0), CPnt(100, 100), 0xFFFFFFFF);
			EXPECT_TRUE(Queued().empty());
			EXPECT_TRUE(m_RC.Calls("Render_IndexedTriangles").empty());
			EXPECT_TRUE(m_RC.Calls("Render_Wire").empty());
			m_spU->End();
		}
	// The same calls in the test's viewport do draw.
	BeginVBM();
	m_spU->Rect(m_Clip, CRct(10, 10, 50, 50), 0xFFFFFFFF);
	m_spU->Text(m_Clip, m_spFont, 10, 10, "text", 0xFFFFFFFF);
	// The rectangle and the text make one record each. This shows that the arguments are drawable
	// and that the empty lists above come from the viewport. The line is left out because it never
	// goes through the manager.
	EXPECT_EQ(Queued().size(), 2u);
	m_spU->End();
}
