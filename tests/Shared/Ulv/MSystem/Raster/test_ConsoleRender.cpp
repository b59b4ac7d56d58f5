// CConsoleRender: the command line, its cursor and the newest output lines drawn into
// an image with the image's debug text, clipped to the target rectangle.
#include "Raster/MConsoleRender.h"

#include "Misc/MConsole.h"
#include "Raster/MImage.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr uint32 K_LEFT = 0x14B;

spCImage Blank(int _w, int _h)
{
	return NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFF000000); });
}

std::vector<uint32> Pixels(CImage* _pImg)
{
	std::vector<uint32> l;
	const CClipRect Clip = _pImg->GetClipRect();
	for (int y = 0; y < _pImg->GetHeight(); y++)
		for (int x = 0; x < _pImg->GetWidth(); x++)
			l.push_back(uint32(_pImg->GetPixel(Clip, CPnt(x, y))));
	return l;
}

class ConsoleRender : public ::testing::Test
{
protected:
	TPtr<CConsole> m_spCon;
	CConsoleRender m_Render;

	void SetUp() override
	{
		m_spCon = new CConsole;
		m_spCon->Create(16, CStr("TESTCONSOLE"));
		for (int i = 1; i <= 6; i++)
			m_spCon->Write(CStr("L%d", i));
		m_spCon->GetCommandLineEdit().SetStr(CStr("ab"));
		CScanKey Left;
		Left.m_ScanKey32 = K_LEFT;
		m_spCon->GetCommandLineEdit().ProcessKey(Left); // cursor between "a" and "b"
	}
};
} // namespace

TEST_F(ConsoleRender, DrawsTheLineTheCursorAndTheNewestLinesUpward)
{
	struct
	{
		CRct m_Target;
		std::vector<std::pair<int, const char*>> m_lLines; // y in the target, text
	} lCases[] = {
		// 40 pixels high: the command line at 32, output at 24, 16, 8 and 0; the line
		// at -8 is no longer above -8.
		{CRct(0, 0, 80, 40), {{32, "> ab"}, {24, "L6"}, {16, "L5"}, {8, "L4"}, {0, "L3"}}},
		// 20 pixels high inside the image: lines at 12, 4 and -4 (cut by the target).
		{CRct(10, 5, 60, 25), {{12, "> ab"}, {4, "L6"}, {-4, "L5"}}},
	};
	for (const auto& c : lCases)
	{
		spCImage spImg = Blank(80, 40);
		m_Render.RenderRect(m_spCon, spImg->GetClipRect(), spImg, c.m_Target);

		// What the Part draws, with the image's own debug text: every position in the
		// target's coordinates, clipped to the target.
		spCImage spWant = Blank(80, 40);
		const CClipRect Clip(c.m_Target, c.m_Target.GetP0());
		for (const auto& [y, pText] : c.m_lLines)
			spWant->DebugText(Clip, CPnt(0, y), pText, 0xFFFFFF);
		spWant->DebugText(Clip, CPnt(spWant->DebugTextLen("> a"), c.m_lLines[0].first), "_", 0xFFFFFF);
		EXPECT_EQ(Pixels(spImg), Pixels(spWant)) << c.m_Target.x0;

		// Something was drawn, and nothing outside the target.
		EXPECT_NE(Pixels(spImg), Pixels(Blank(80, 40)));
		const CClipRect Whole = spImg->GetClipRect();
		for (int y = 0; y < 40; y++)
			for (int x = 0; x < 80; x++)
			{
				if (!c.m_Target.Contains(CPnt(x, y)))
				{
					ASSERT_EQ(uint32(spImg->GetPixel(Whole, CPnt(x, y))), 0xFF000000u) << x << "," << y;
				}
			}
	}
}

TEST_F(ConsoleRender, ANullConsoleAndThePositionFormDrawNothing)
{
	spCImage spImg = Blank(40, 20);
	const std::vector<uint32> Before = Pixels(spImg);
	m_Render.RenderRect(nullptr, spImg->GetClipRect(), spImg, CRct(0, 0, 40, 20));
	m_Render.Render(m_spCon, spImg->GetClipRect(), spImg, CPnt(0, 0));
	EXPECT_EQ(Pixels(spImg), Before);
}
