// The window system at the size of a real front end: a tree of 300 windows (a root
// with 30 containers of 9 controls each: texts, buttons with events, edit fields and
// dividers) made from GUI registry text, and one frame of it: the input pump with no
// key waiting, the timed scripts, and a paint into a render context that draws
// nothing, with the heap blocks a frame takes counted.
//   - Tree/Parse+Create: the registry text parsed and the tree made with
//     MWnd_CreateWindow (goal: under 10 ms);
//   - Tree/Create: the tree alone from the parsed registry;
//   - Frame: ProcessInput (which runs the timed scripts) and DoPaint (goal: under
//     0.2 ms, and no heap block taken in a frame where nothing changed: the counter
//     "allocs/frame").
// No peer runs the same work: the goals are the absolute figures.
#include "BenchMain.h"

#include "FuzzGuiWindow.h"
#include "Input/MInput_DInput.h"
#include "MDA_MemoryManager.h"
#include "MRC_Util2D.h"
#include "MWnd.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Core.h"
#include "Raster/MRC_Font.h"
#include "TestFont.h"
#include "TestSystem.h"

#include <string>

namespace
{
// A render context that accepts every call and draws nothing.
class CNullRC : public CRC_Core
{
public:
	TFStr<252> GetName() override { return TFStr<252>("Null"); }
	void Texture_Flush() override {}
	void Texture_Idle() override {}
	void Render_IndexedTriangles(uint16*, int) override {}
	void Render_IndexedPrimitives(uint16*, int) override {}
	void Render_WireStrip(const CVec3Dfp32*, const uint32*, int, CPixel32) override {}
	void Render_WireLoop(const CVec3Dfp32*, const uint32*, int, CPixel32) override {}
	void Render_Wire(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32) override {}
	void Internal_RenderPolygon(int, const CVec3Dfp32*, const CVec3Dfp32*, const CVec4Dfp32*, const CVec4Dfp32*,
		const fp32*, const fp32*, const fp32*, const fp32*, const fp32*, CPixel32) override {}
	void Internal_Reserved(const CRC_Attributes*, int) override {}
	void Internal_SetAttrib(const CRC_Attributes* _pAttrib) override
	{
		m_AttribApplied = *_pAttrib;
		ClearAttribChanged();
	}
	void Internal_SetAttribAll(const CRC_Attributes* _pAttrib) override
	{
		m_AttribApplied = *_pAttrib;
		ClearAttribChanged();
	}
	void Internal_SetMatrix(int, const CMat4Dfp32*) override {}
	void OcclusionQuery_Begin(int) override {}
	void OcclusionQuery_End() override {}
	int OcclusionQuery_GetVisiblePixelCount(int) override { return 0; }
};

std::string GuiText()
{
	std::string s = "*WINDOW Main\n{\n*CLASSNAME Divider\n*RGN \"0,0,640,480\"\n*FOCUS C0\n";
	for (int c = 0; c < 30; c++)
	{
		const int x = (c % 6) * 105, y = (c / 6) * 95;
		s += "*WINDOW C" + std::to_string(c) + "\n{\n*CLASSNAME Divider\n*STYLE CONTAINER\n*RGN \"" + std::to_string(x) + "," +
			 std::to_string(y) + ",100,90\"\n";
		for (int i = 0; i < 9; i++)
		{
			std::string ID = "W";
			ID += std::to_string(c);
			ID += "_";
			ID += std::to_string(i);
			const std::string Rgn = "*RGN \"" + std::to_string((i % 3) * 33) + "," + std::to_string((i / 3) * 30) + ",30,28\"\n";
			switch (i % 4)
			{
			case 0: s += "*WINDOW " + ID + "\n{\n*CLASSNAME Text\n" + Rgn + "*TEXT \"Label " + ID + "\"\n*TEXT_PULSE 1\n}\n"; break;
			case 1:
				s += "*WINDOW " + ID + "\n{\n*CLASSNAME Button\n" + Rgn + "*TEXT \"Go\"\n*ONPRESS \"SCRIPT,note " + ID +
					 "\"\n*ONFOCUS \"SOUND,click\"\n*IMAGE \"btn,2\"\n*IMAGE \"btn2\"\n}\n";
				break;
			case 2: s += "*WINDOW " + ID + "\n{\n*CLASSNAME Edit\n" + Rgn + "*TEXT \"abc\"\n*STYLE CLIENTEDGE\n}\n"; break;
			default: s += "*WINDOW " + ID + "\n{\n*CLASSNAME Divider\n" + Rgn + "*COLOR_BG 0x202020\n}\n"; break;
			}
		}
		s += "}\n";
	}
	return s + "}\n";
}

spCRegistry Parse(const std::string& _Text)
{
	spCRegistry spGui = new CRegistry_Dynamic;
	spGui->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr("bench.xrg"));
	return spGui;
}

void Setup()
{
	static bool s_bDone = false;
	if (s_bDone)
		return;
	s_bDone = true;
	Fuzz_EnsureModelContexts();
	Fuzz_EnsureConsole();
	NTestSupport::CTestSystem* pSystem = NTestSupport::ProcessTestSystem();
	static TPtr<CInputContext_DInput> s_spInput = new CInputContext_DInput;
	s_spInput->Create(nullptr);
	pSystem->m_spInput = s_spInput.Get();
}

int CountWindows(CMWnd* _pWnd)
{
	int n = 1;
	for (int i = 0; i < _pWnd->GetNumChildren(); i++)
		n += CountWindows(_pWnd->GetChild(i));
	return n;
}

void BM_Tree_ParseAndCreate(benchmark::State& _State)
{
	Setup();
	const std::string Text = GuiText();
	int n = 0;
	for (auto _ : _State)
	{
		spCRegistry spGui = Parse(Text);
		TPtr<CMWnd> spWnd = MWnd_CreateWindow(spGui, "Main", nullptr);
		n = CountWindows(spWnd);
		benchmark::DoNotOptimize(spWnd.Get());
	}
	_State.counters["windows"] = n;
}

void BM_Tree_Create(benchmark::State& _State)
{
	Setup();
	spCRegistry spGui = Parse(GuiText());
	for (auto _ : _State)
	{
		TPtr<CMWnd> spWnd = MWnd_CreateWindow(spGui, "Main", nullptr);
		benchmark::DoNotOptimize(spWnd.Get());
	}
}

void BM_Frame(benchmark::State& _State)
{
	Setup();
	spCRegistry spGui = Parse(GuiText());
	TPtr<CMWnd> spWnd = MWnd_CreateWindow(spGui, "Main", nullptr);
	spWnd->AddFont(NTestSupport::MakeTestFont(8), "Quendal");
	CNullRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	RC.BeginScene(&VP);
	spCRC_Util2D spUtil = new CRC_Util2D;
	auto Frame = [&] {
		spWnd->ProcessInput();
		spUtil->Begin(&RC, &VP, nullptr);
		spWnd->DoPaint(spUtil, CClipRect(0, 0, 640, 480));
		spUtil->End();
	};
	Frame(); // first frame: cached draw texts are built
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	int64 nFrames = 0;
	for (auto _ : _State)
	{
		Frame();
		nFrames++;
	}
	const int64 nAllocs = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore;
	_State.counters["allocs/frame"] = nFrames ? fp64(nAllocs) / fp64(nFrames) : 0.0;
}
} // namespace

BENCHMARK(BM_Tree_ParseAndCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_Create)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

ZDK_BENCH_MAIN();
