// The bitmap font's text work against Dear ImGui's on the same DejaVu Sans glyphs at
// 16 pixels: line fitting with word breaks (CRC_Font::GetFit against
// ImFont::CalcWordWrapPositionA) and glyph quads for a line of 100 characters
// (CRC_Font::BuildGeometry against ImDrawList::AddText, both writing four vertices
// and six indices a glyph); and the system-font builder's cell placement
// (CRC_Font::PlaceCells, rows on a power-of-two texture) against stb_rect_pack's
// skyline packer on the same cells, each reporting the texture area it needs.
#include "Raster/MFontRasterizer.h"
#include "Raster/MRC_Font.h"
#include "Raster/MTextureContext.h"
#include "MRTC_ObjectManager.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_IMGUI
#include <imgui.h>
#endif
#ifdef ZDK_HAVE_STB
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Both sides measure these same 109 characters. The text has no line breaks, so the wrapping comes
// from the width alone.
const char* const TEXT = "The quick brown fox jumps over the lazy dog, then runs back - twice. Pack my box with "
						 "five dozen liquor jugs!";

// One font of each side, made once for the whole run.
struct CFonts
{
	// Declared before m_spFont, so the texture context is released after the font. The constructor
	// works on it through a plain pointer to the derived type.
	TPtr<CReferenceCount> m_spTC;
	spCRC_Font m_spFont;
#ifdef ZDK_HAVE_IMGUI
	ImFont* m_pImFont = nullptr;
#endif
	// Stays false on each early return of the constructor, and with ImGui also when its font fails
	// to load. It is tested before m_spFont or m_pImFont is used, since either may still be null.
	bool m_bOk = false;

	CFonts()
	{
		const CStr Face = CFontRasterizer_FreeType::FindFace(CFontRasterizer_FreeType::DefaultFolder(), "DejaVu Sans",
			400, false);
		if (!Face.Len())
			return;
		CTextureContext* pTC = new CTextureContext;
		m_spTC = pTC;
		pTC->Create(1024, 0);
		MRTC_GetObjectManager()->RegisterObject(m_spTC, "SYSTEM.TEXTURECONTEXT");

		// A writable array, because mkstemp replaces the six X characters in place; the font is
		// then read by the resulting name.
		char Name[] = "/tmp/zdk_bench_font_XXXXXX";
		const int fd = mkstemp(Name);
		if (fd < 0)
			return;
		std::string Chars;
		for (int c = 64; c < 127; c++)
			Chars += char(c);
		const std::string Def = "FontName=DejaVu Sans\nHeight=16\nAntialias=1\nPitch=Variable\nChars=" + Chars + "\n";
		if (write(fd, Def.data(), Def.size()) != ssize_t(Def.size()))
		{
			close(fd);
			return;
		}
		// Closed before the script is read back by name; the file is unlinked only after that
		// read.
		close(fd);
		m_spFont = new CRC_Font;
		m_spFont->ReadFromScriptWin32(CStr(Name));
		unlink(Name);

#ifdef ZDK_HAVE_IMGUI
		ImGui::CreateContext();
		ImGuiIO& IO = ImGui::GetIO();
		m_pImFont = IO.Fonts->AddFontFromFileTTF(Face.Str(), 16.0f);
		unsigned char* pPixels;
		int w, h;
		// Asking for the pixels makes ImGui build its atlas, which gives the font the glyph data
		// that measuring and drawing need. The pixels and their size are not used.
		IO.Fonts->GetTexDataAsAlpha8(&pPixels, &w, &h);
		m_bOk = m_pImFont != nullptr;
#else
		m_bOk = true;
#endif
	}
};

CFonts& Fonts()
{
	// Built on the first call, which the benchmarks make ahead of their timed loops, so loading
	// the fonts is not measured.
	static CFonts s_Fonts;
	return s_Fonts;
}

void BM_GetFit_ZDK(benchmark::State& _State)
{
	CFonts& F = Fonts();
	if (!F.m_bOk)
		return _State.SkipWithError("no DejaVu Sans");
	const int Width = int(_State.range(0));
	int64 nChars = 0;
	for (auto _ : _State)
	{
		// Line after line, as word wrap lays out a paragraph.
		for (const char* p = TEXT; *p;)
		{
			// The result is the number of characters to take for this line. A 0 would leave p in
			// place and the loop would never end, so one character is then taken anyway.
			int n = F.m_spFont->GetFit(16.0f, p, Width, true);
			if (!n)
				n = 1;
			p += n;
			nChars += n;
		}
		benchmark::ClobberMemory();
	}
	// nChars already sums over all iterations, so it is not multiplied by their number.
	_State.SetItemsProcessed(nChars);
}

#ifdef ZDK_HAVE_IMGUI
void BM_GetFit_ImGui(benchmark::State& _State)
{
	CFonts& F = Fonts();
	if (!F.m_bOk)
		return _State.SkipWithError("no DejaVu Sans");
	const fp32 Width = fp32(_State.range(0));
	const char* pEnd = TEXT + strlen(TEXT);
	int64 nChars = 0;
	for (auto _ : _State)
	{
		for (const char* p = TEXT; p < pEnd;)
		{
			// Scale 1 means 16 pixels, the size this font was loaded at. A break at p itself is
			// moved on by one character, as on the other side.
			const char* q = F.m_pImFont->CalcWordWrapPositionA(1.0f, p, pEnd, Width);
			if (q == p)
				q++;
			nChars += q - p;
			p = q;
		}
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(nChars);
}
#endif

void BM_BuildGeometry_ZDK(benchmark::State& _State)
{
	CFonts& F = Fonts();
	if (!F.m_bOk)
		return _State.SkipWithError("no DejaVu Sans");
	const int Len = int(strlen(TEXT));
	// Room for a quad from every character: 4 x 109 = 436 vertices and 6 x 109 = 654 indices.
	std::vector<CVec3Dfp32> lV(size_t(4 * Len));
	std::vector<CVec2Dfp32> lTV(size_t(4 * Len));
	std::vector<CPixel32> lCol(size_t(4 * Len));
	std::vector<uint16> lI(size_t(6 * Len));
	for (auto _ : _State)
	{
		const int n = F.m_spFont->BuildGeometry(4 * Len, lV.data(), lTV.data(), lCol.data(), lI.data(), 0xffffffff,
			CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), TEXT, CVec2Dfp32(16, 16),
			CVec2Dfp32(0, 0), CVec2Dfp32(4096, 4096));
		benchmark::DoNotOptimize(n);
		benchmark::ClobberMemory();
	}
	// Counts the characters of the text, not the quads written, so both sides' rates share one
	// unit.
	_State.SetItemsProcessed(_State.iterations() * Len);
}

#ifdef ZDK_HAVE_IMGUI
void BM_BuildGeometry_ImGui(benchmark::State& _State)
{
	CFonts& F = Fonts();
	if (!F.m_bOk)
		return _State.SkipWithError("no DejaVu Sans");
	const int Len = int(strlen(TEXT));
	ImDrawList List(ImGui::GetDrawListSharedData());
	for (auto _ : _State)
	{
		// Without the reset each pass would append to the vertices of the last. No ImGui frame is
		// running, so the clip rectangle and the atlas texture are pushed by hand.
		List._ResetForNewFrame();
		List.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
		List.PushTextureID(ImGui::GetIO().Fonts->TexID);
		List.AddText(F.m_pImFont, 16.0f, ImVec2(0, 0), 0xffffffff, TEXT);
		benchmark::DoNotOptimize(List.VtxBuffer.Data);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * Len);
}
#endif

// The cells of the font's glyphs, repeated to _n cells.
std::vector<int> Cells(int _n, int& _Height)
{
	CFonts& F = Fonts();
	std::vector<int> l;
	// The first glyph's height serves for all cells. Without a font the height is 16 and the
	// widths run from 8 to 14, so the placement benchmarks still work.
	_Height = F.m_bOk ? int(F.m_spFont->m_lChars[0].m_Height) : 16;
	for (int i = 0; i < _n; i++)
		l.push_back(F.m_bOk ? int(F.m_spFont->m_lChars[i % F.m_spFont->m_lChars.Len()].m_Width) : 8 + i % 7);
	return l;
}

void BM_Place_ZDK(benchmark::State& _State)
{
	int Height;
	const std::vector<int> lWidths = Cells(int(_State.range(0)), Height);
	std::vector<CPnt> lPositions;
	int W = 0, H = 0;
	for (auto _ : _State)
	{
		CRC_Font::PlaceCells(lWidths, Height, W, H, lPositions);
		benchmark::DoNotOptimize(lPositions.data());
	}
	_State.counters["area"] = double(W) * double(H);
	_State.SetItemsProcessed(_State.iterations() * int64(lWidths.size()));
}

#ifdef ZDK_HAVE_STB
void BM_Place_StbRectPack(benchmark::State& _State)
{
	int Height;
	const std::vector<int> lWidths = Cells(int(_State.range(0)), Height);
	// The same texture width the rows need, and as much height as stb asks for.
	int W = 0, H = 0;
	std::vector<CPnt> lPositions;
	CRC_Font::PlaceCells(lWidths, Height, W, H, lPositions);
	std::vector<stbrp_rect> lRects(lWidths.size());
	// One node per pixel of width lets stb pack without rounding widths up.
	std::vector<stbrp_node> lNodes(static_cast<size_t>(W));
	int UsedHeight = 0;
	for (auto _ : _State)
	{
		for (size_t i = 0; i < lWidths.size(); i++)
		{
			lRects[i].id = int(i);
			lRects[i].w = lWidths[i] + 2;
			lRects[i].h = Height + 2;
		}
		stbrp_context Ctx;
		// Started afresh in each pass, since packing goes on from the skyline the context holds.
		stbrp_init_target(&Ctx, W, 1 << 15, lNodes.data(), int(lNodes.size()));
		stbrp_pack_rects(&Ctx, lRects.data(), int(lRects.size()));
		benchmark::DoNotOptimize(lRects.data());
	}
	for (const stbrp_rect& r : lRects)
		UsedHeight = std::max(UsedHeight, r.y + r.h);
	// Rounds the used height up to a power of two, so that both areas are those of power-of-two
	// textures: 300 gives 512, while 256 stays 256.
	int PowHeight = 1;
	while (PowHeight < UsedHeight)
		PowHeight *= 2;
	_State.counters["area"] = double(W) * double(PowHeight);
	_State.SetItemsProcessed(_State.iterations() * int64(lWidths.size()));
}
#endif
} // namespace

BENCHMARK(BM_GetFit_ZDK)->Arg(120)->Arg(300);
#ifdef ZDK_HAVE_IMGUI
BENCHMARK(BM_GetFit_ImGui)->Arg(120)->Arg(300);
#endif
BENCHMARK(BM_BuildGeometry_ZDK);
#ifdef ZDK_HAVE_IMGUI
BENCHMARK(BM_BuildGeometry_ImGui);
#endif
BENCHMARK(BM_Place_ZDK)->Arg(200)->Arg(2000);
#ifdef ZDK_HAVE_STB
BENCHMARK(BM_Place_StbRectPack)->Arg(200)->Arg(2000);
#endif
ZDK_BENCH_MAIN();
