// The game context's frame: the refresh, the fixed-tick simulation clock, pausing,
// drawing (split screen, front end, fade, statistics) and the routing of keys.
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WData.h"
#include "WDataRes_MiscMedia.h"
#include "WNetMsg.h"

#include "MDA_MemoryManager.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRC_Util2D.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Sound/MSoundContext.h"

#include <algorithm>
#include <cmath>

namespace
{
// True while the corrupt flags stop the game (a program or a data error).
bool IsCorrupt() { return (CDiskUtil::GetCorrupt() & 3) != 0; }

// The display context of the system object, or null.
CDisplayContext* DisplayOf(CSystem* _pSystem) { return _pSystem ? dynamic_cast<CDisplayContext*>(_pSystem->m_spDisplay.Get()) : nullptr; }
} // namespace

// ---------------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------------
int64 CGameContext::Clock()
{
	// The frozen time is in seconds and is scaled to clock cycles. While it stands still, the
	// costs that Simulate measures with this clock are zero.
	const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	if (Info.m_FrozenTimeSwitch != 0.0f)
		return int64(Info.m_FrozenTime * Info.m_CyclesPerSecond);
	return MRTC_SystemInfo::OS_Clock();
}

fp64 CGameContext::ClockSeconds() { return fp64(Clock()) / MRTC_GetSystemInfo().m_CyclesPerSecond; }

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CGameContext::Refresh()
{
	MSCOPE(CGameContext::Refresh, GAMECONTEXT);
	if (!m_spWData || IsCorrupt())
		return;

	ExecutePendingCommands();

	if (m_spNetwork)
		m_spNetwork->Refresh();

	// Answers to a server query.
	while (m_hQueryConnection >= 0 && m_spNetwork && m_spNetwork->Client_ServerInfoAvail(m_hQueryConnection))
	{
		char aData[CNet_ServerInfo::DATA_SIZE];
		int DataLen = 0;
		CNet_Address Address;
		const char* pText = m_spNetwork->Client_GetServerInfo(m_hQueryConnection, Address, aData, DataLen);
		// The data is text of the given length, without a terminator: it is copied
		// with that length and never read beyond it.
		DataLen = std::clamp(DataLen, 0, int(sizeof(aData)));
		CStr Data;
		if (DataLen > 0)
			Data.Capture(aData, DataLen);
		ConsoleWrite(CStr("Server: ") + CStr(pText ? pText : "") + " at " + Address.GetString() + CStr(", %s", Data.Str()));
	}

	if (m_spFrontEnd)
		m_spFrontEnd->Refresh();

	if (m_spServer)
	{
		// The server ticks before the clients refresh. The list length is read after the ticks and
		// again on each pass, since a tick can end the game.
		Simulate();
		for (int i = 0; i < m_lspClients.Len(); i++)
		{
			if (!m_lspClients[i])
				ThrowError("Refresh", CStr("NULL client %d", i).Str());
			m_lspClients[i]->Refresh();
		}
	}
	else if (m_lspClients.Len())
	{
		if (m_Flags & CGC_FLAGS_DEMOPLAYBACK)
			Demo_Refresh();
		else
		{
			ConsoleBusyMode(false);
			CWorld_ClientCore* pClient = GetFirstClient();
			if (pClient)
			{
				pClient->Refresh();
				if (m_spNetwork && pClient->Net_GetConnection() >= 0)
				{
					// A status of 0x01 keeps the game, 0x81 is a timeout and 0x00 means that the
					// server has quit. The timeout bit is tested first, so it wins whatever the
					// low bit says.
					const int Status = pClient->Net_GetConnectionStatus();
					if (Status & 0x80)
					{
						m_lspClients.Clear();
						ConsoleWrite("Server timeout.");
					}
					else if (!(Status & 0x01))
					{
						m_lspClients.Clear();
						ConsoleWrite("Server quit.");
					}
				}
			}
		}
	}
	else
		ConsoleBusyMode(!m_spFrontEnd);

	if (m_spSoundContext)
	{
		MSCOPE(Sound, GAMECONTEXT_SOUND);
		m_spSoundContext->Refresh();
	}

	if (m_spWData)
		m_spWData->OnRefresh();
}

// ---------------------------------------------------------------------------------
// The simulation clock
// ---------------------------------------------------------------------------------
void CGameContext::SmoothStep(int32& _Pos, int32 _Target, int32& _Velocity, int32 _k)
{
	// Damping k and stiffness k * k / 4: critically damped.
	const fp64 k = fp64(_k);
	// With k = 256, position 0, target 1024 and velocity 0, x is 65536; the velocity becomes 65536
	// and the position moves by 65536 >> 8 = 256, a quarter of the way. The velocity is updated
	// first, so the same step already uses it.
	const fp64 x = std::trunc((-k * fp64(_Velocity) - fp64(_Pos - _Target) * (k * k * 0.25)) * (1.0 / 256.0));
	_Velocity = int32(x) + _Velocity;
	_Pos = _Pos + (_Velocity >> 8);
}

void CGameContext::SmoothStep(fp32& _Pos, fp32 _Target, fp32& _Velocity, fp32 _k)
{
	// The same step without truncation: small distances still move the position, while the integer
	// form does not move for a new velocity between 0 and 255.
	const fp32 x = (-_k * _Velocity - (_Pos - _Target) * (_k * _k * 0.25f)) * (1.0f / 256.0f);
	_Velocity = x + _Velocity;
	_Pos = _Pos + _Velocity * (1.0f / 256.0f);
}

void CGameContext::Simulate()
{
	MSCOPE(CGameContext::Simulate, GAMECONTEXT);
	if (IsCorrupt() || !m_spServer)
		return;

	if (m_nPause)
	{
		// A paused game still serves its network, but m_LastSimulateTime stays behind;
		// Simulate_Resume brings it forward.
		m_spServer->Net_Refresh();
		return;
	}

	if (m_bCaptureMap)
	{
		m_bCaptureMap = false;
		ConExecute(CStr("capture_cutscene %d,%f", m_CaptureMapFrames, m_CaptureMapValue));
		ConExecute("hidegui");
	}

	const fp64 CyclesPerSecond = MRTC_GetSystemInfo().m_CyclesPerSecond;
	auto NetRefresh = [&]() {
		const int64 Start = Clock();
		m_spServer->Net_Refresh();
		if (CWorld_ClientCore* pClient = GetFirstClient())
			pClient->PerfGraph_Plot(5, fp32(fp64(Clock() - Start) / CyclesPerSecond), CPixel32(0xff0000ff));
	};
	NetRefresh();

	const fp64 T = m_spServer->GetGameTickRealTime();
	const fp64 Now = MRTC_GetTime();
	fp64 dt = Now - m_LastSimulateTime;
	if (dt < 0.0)
		dt = 0.0;
	if (dt > 1.0)
	{
		// After a stall one tick runs, not a burst of catching up, and the clock of
		// the ticks is the present after it.
		m_LastSimulateTime = Now - T;
		dt = T;
	}

	CWorld_ClientCore* pFirst = GetFirstClient();
	CPerfGraph* pGraph = pFirst ? pFirst->PerfGraph_Get(3) : nullptr;

	// While no full tick is due, part of the next one may be worked off early. With a smoothed
	// cost of 10 ms and half a tick gone, the server is given 5 ms. The cycles spent are added to
	// those of the full tick that follows.
	if (dt < T && (m_SimulateFractional & 0x0f))
	{
		// A slice of the next tick, in proportion to the smoothed cost of a full one.
		const int64 Start = Clock();
		m_spServer->Simulate(pGraph, fp64(m_ServerTime) * dt / T);
		m_ServerCycles += uint64(Clock() - Start);
	}

	// With T = 0.05 and dt = 0.12, two ticks run and 0.02 is left. m_LastSimulateTime moves on by
	// T rather than to the present, so that the remainder counts in the next frame.
	while (dt >= T)
	{
		if (pFirst)
			pFirst->Refresh();
		const int64 Start = Clock();
		// A true result ends the catching up: the ticks still due are dropped and the clock
		// restarts at the present.
		if (m_spServer->Simulate(pGraph))
		{
			m_LastSimulateTime = MRTC_GetTime();
			break;
		}
		m_ServerCycles += uint64(Clock() - Start);
		// The integer SmoothStep works in hundredths of a second with 8 fraction bits. A cost of
		// 0.04 s gives G = 1024; starting from zero, P becomes 256, which is stored as 0.01 s.
		const fp64 Load = 100.0 * fp64(m_ServerCycles) / CyclesPerSecond;
		int32 V = int32(std::lround(100.0 * fp64(m_ServerTimeDelta) * 256.0));
		int32 P = int32(std::lround(100.0 * fp64(m_ServerTime) * 256.0));
		const int32 G = int32(std::lround(Load * 256.0));
		SmoothStep(P, G, V, 256);
		m_ServerTimeDelta = fp32(fp64(V) / 256.0 * 0.01);
		m_ServerTime = fp32(fp64(P) / 256.0 * 0.01);
		m_ServerCycles = 0;
		// The tick may have ended the game (a map command of its own).
		if (!m_spServer)
			return;
		NetRefresh();
		dt -= T;
		m_LastSimulateTime += T;
	}

	if (CWorld_ClientCore* pClient = GetFirstClient())
	{
		// The client learns how much of a tick is left over, 0.02 / 0.05 = 0.4 for the numbers
		// above, through a message handed to it directly and not sent over the network.
		CNetMsg Msg(CWorld_ClientCore::WNET_SERVERFRAMEFRACTION);
		Msg.Addfp32(fp32(dt / T));
		pClient->Net_OnMessage(Msg);
	}
}

void CGameContext::Simulate_Pause()
{
	// Pauses are counted, so two of them need two resumes before the game runs again.
	m_nPause++;
	if (m_spServer)
		m_spServer->Simulate_SetPaused(true);
}

void CGameContext::Simulate_Resume()
{
	if (!m_nPause)
	{
		// The literal is split because a hex escape takes in the hex digits that follow it:
		// unsplit, c, f, 8 and 0 would become part of the escape.
		ConsoleWrite("\xA7""cf80WARNING: (Simulate_Resume) Not paused.");
		return;
	}
	if (--m_nPause == 0)
	{
		// The time spent paused must not count as time to simulate, so the clock starts at the
		// present and the cost is smoothed from zero again.
		m_LastSimulateTime = MRTC_GetTime();
		m_ServerCycles = 0;
		m_ServerTime = 0.0f;
		m_ServerTimeDelta = 0.0f;
		if (m_spServer)
			m_spServer->Simulate_SetPaused(false);
	}
}

void CGameContext::ResetFrameTimers()
{
	// Called after long work such as a world change, so that its duration is not caught up as
	// ticks. The pause count is left as it is.
	m_LastSimulateTime = MRTC_GetTime();
	m_TimeDemoTime = m_LastSimulateTime;
	m_ServerCycles = 0;
	m_ServerTime = 0.0f;
	m_ServerTimeDelta = 0.0f;
	ConsoleBusyMode(false);
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
void CGameContext::ApplyViewBorder(CSystem* _pSystem, CRC_Viewport& _VP, int _Mode)
{
	CDisplayContext* pDC = DisplayOf(_pSystem);
	if (!pDC)
		return;
	if (_Mode != 1)
	{
		_VP.SetAspectRatio(pDC->GetPixelAspect());
		return;
	}
	CRegistry* pEnv = _pSystem->GetEnvironment();
	const fp32 y = pEnv ? pEnv->GetValuef("VID_BORDERY", 0.0f, false) : 0.0f;
	const fp32 a = pDC->GetScreenAspect();
	if (a < 1.0f)
	{
		// The horizontal border makes the remaining width a times the remaining height. With a =
		// 0.75 and y = 0.1 it is 1 - 0.9 * 0.75 = 0.325, which leaves 0.675 beside 0.9.
		_VP.SetBorder(CVec2Dfp32(y, 1.0f - (1.0f - y) * a), false);
		_VP.SetAspectRatio(pDC->GetPixelAspect());
	}
	else
	{
		_VP.SetBorder(CVec2Dfp32(y, y), false);
		_VP.SetAspectRatio(1.0f);
	}
}

void CGameContext::Render_Screen(CRenderContext* _pRC, int _Flags)
{
	// Both viewports are copies, because RenderAllClients moves them to the cells of the split
	// screen. ScreenVP stays without the border that ViewVP gets.
	CRC_Viewport ScreenVP = *_pRC->Viewport_Get();
	CRC_Viewport ViewVP = *_pRC->Viewport_Get();
	if (CDisplayContext* pDC = DisplayOf(m_pSystem))
		ScreenVP.SetAspectRatio(pDC->GetPixelAspect());
	ApplyViewBorder(ViewVP, 1);
	Render(_pRC, &ScreenVP, &ViewVP, _Flags);
}

void CGameContext::UpdateFade()
{
	const CPixel32 Black(0xff000000u);
	const CPixel32 Clear(0u);
	if (m_FadeDuration == 0.0f)
	{
		m_FadeColor = m_bFadedDown ? Black : Clear;
		return;
	}
	const fp64 t = ClockSeconds() - m_FadeStart;
	if (t < 0.0 || t >= fp64(m_FadeDuration))
		return; // the colour of the last frame within the fade stays
	const fp64 p = std::clamp(t / fp64(m_FadeDuration), 0.0, 1.0);
	// One second into a fade of four gives p = 0.25 and f = 63.
	const int f = int(255.0 * p);
	m_FadeColor = m_bFadedDown ? Black.Lerp(Clear, f) : Clear.Lerp(Black, f);
}

void CGameContext::Render(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags)
{
	if (!m_spWData)
		return;
	if (IsCorrupt())
	{
		Render_Corrupt(_pRC, _pScreenVP, _pViewVP, _Flags);
		return;
	}
	MSCOPE(CGameContext::Render, GAMECONTEXT_RENDER);

	if (!(m_spFrontEnd && m_spFrontEnd->IsInputLocked()))
		RenderAllClients(_pRC, _pScreenVP, _pViewVP, _Flags);

	if (m_spFrontEnd && _Flags == 0)
	{
		_pRC->Viewport_Set(_pViewVP);
		m_spFrontEnd->Render(_pRC);
	}

	// A start time of zero stands for no fade. After its end a fade is still painted in its last
	// colour, until m_FadeStart is zero again.
	if (m_FadeStart != 0.0)
	{
		UpdateFade();
		_pRC->Viewport_Push();
		_pRC->Viewport_Set(_pViewVP);
		_pRC->Attrib_Push();
		_pRC->Attrib_Disable(0x806);
		_pRC->Attrib_RasterMode(1);
		CRC_Util2D Util;
		Util.Begin(_pRC, _pViewVP, nullptr);
		const CRct View = _pViewVP->GetViewRect();
		// The scale maps 640 by 480 units onto the view rectangle: a view of 1280 by 960 gives 2
		// and 2.
		Util.SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / 640.0f, fp32(View.GetHeight()) / 480.0f));
		Util.SetTexture(0);
		Util.Rect(_pViewVP->GetViewClip(), CRct(0, 0, 640, 480), m_FadeColor);
		Util.End();
		_pRC->Attrib_Pop();
		_pRC->Viewport_Pop();
	}

	Demo_Capture(_pRC);
}

void CGameContext::RenderAllClients(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags)
{
	MSCOPE(CGameContext::RenderAllClients, GAMECONTEXT_RENDER);
	if (!m_lspClients.Len())
		return;
	int n = m_lspClients.Len();
	bool bOneView = false;
	if (m_lspClients[0] && m_lspClients[0]->GetViewMode() == 1)
	{
		n = 1;
		bOneView = true;
	}

	bool bHalfWidth, bHalfHeight;
	// m_SplitAxis matters for two clients: zero puts them one above the other, another value side
	// by side. From three clients on, both sides are halved and there are four quarters.
	if (!m_SplitAxis)
	{
		bHalfHeight = n > 1;
		bHalfWidth = n > 2;
	}
	else
	{
		bHalfWidth = n > 1;
		bHalfHeight = n > 2;
	}

	// One cell of a viewport for (column, row).
	auto PlaceCell = [&](CRC_Viewport* _pVP, const CRct& _Rect, const CClipRect& _Clip, int _Col, int _Row) {
		// The size comes from the full rectangle, the origin from the corner of the clip area. For
		// 640 by 480 at (0, 0), column 1 and row 1 give (320, 240, 640, 480). The clip area is not
		// narrowed to the cell.
		int w = _Rect.GetWidth();
		int h = _Rect.GetHeight();
		if (bHalfWidth)
			w >>= 1;
		if (bHalfHeight)
			h >>= 1;
		const int x0 = _Clip.m_Clip.x0 + _Col * w;
		const int y0 = _Clip.m_Clip.y0 + _Row * h;
		_pVP->SetView(_Clip, CRct(x0, y0, x0 + w, y0 + h));
	};

	// The full rectangles are taken before the loop, since PlaceCell writes to the same viewports;
	// read inside it, the second cell would be half of the first.
	const CRct ScreenRect = _pScreenVP->GetViewRect();
	const CClipRect ScreenClip = _pScreenVP->GetViewClip();
	const CRct ViewRect = _pViewVP->GetViewRect();
	const CClipRect ViewClip = _pViewVP->GetViewClip();

	_pRC->Viewport_Push();
	for (int i = 0; i < n; i++)
	{
		int Col = 0, Row = 0;
		if (bHalfWidth)
		{
			Col = i & 1;
			Row = (i >> 1) & 1;
		}
		else if (bHalfHeight)
			Row = i & 1;
		PlaceCell(_pScreenVP, ScreenRect, ScreenClip, Col, Row);
		PlaceCell(_pViewVP, ViewRect, ViewClip, Col, Row);
		_pRC->Viewport_Set(_pScreenVP);
		RenderClient(_pRC, _pViewVP, m_lspClients[i], _Flags);
	}
	_pRC->Viewport_Pop();

	if (!bOneView)
		Render_SplitScreenOverlay(_pRC, bHalfWidth, bHalfHeight);
}

void CGameContext::RenderClient(CRenderContext* _pRC, CRC_Viewport* _pViewVP, CWorld_ClientCore* _pClient, int _Flags)
{
	MSCOPE(CGameContext::RenderClient, GAMECONTEXT_RENDER);
	if (!_pClient)
		return;
	try
	{
		fp64 Time;
		if (m_Flags & CGC_FLAGS_TIMEDEMO)
			Time = m_TimeDemoTime - m_LastSimulateTime;
		else
		{
			Time = MRTC_GetTime() - m_LastSimulateTime;
			const fp32 Scale = _pClient->GetTimeScale();
			// The limit bounds how far a late tick lets the drawing run on: 0.25 s at a time scale
			// of 1, 0.5 s at 0.5. Drawing 0.02 s after a tick of 0.05 s gives a fraction of 0.4.
			const fp64 Limit = Scale > 0.0f ? 0.25 / fp64(Scale) : 0.25;
			Time = std::clamp(Time, 0.0, Limit);
		}
		const fp32 Tick = _pClient->GetTickRealTime();
		const fp32 Frac = Tick > 0.0f ? fp32(Time / fp64(Tick)) : 0.0f;
		_pClient->Render(_pRC, 0, *_pViewVP, Frac, _Flags != 0);

		if (m_spServer)
		{
			// The debug drawing takes the viewport and camera from the client after its Render. If
			// that viewport is empty, the one passed in is used.
			CRC_Viewport VP = _pClient->Render_GetLastViewport();
			const CRct& Clip = VP.GetViewClip().m_Clip;
			if (Clip.x1 == Clip.x0 && Clip.y1 == Clip.y0)
				VP = *_pViewVP;
			const CMat4Dfp32 Camera = _pClient->Render_GetLastCamera();
			_pRC->Viewport_Push();
			_pRC->Viewport_Set(&VP);
			m_spServer->Debug_Render(_pRC, Camera, _Flags);
			_pRC->Viewport_Pop();
		}
	}
	catch (CCExceptionFile&)
	{
		// Either corrupt flag makes IsCorrupt true: Refresh then returns at once and Render draws
		// the corrupt screen instead of the clients.
		CDiskUtil::AddCorrupt(2);
	}
	catch (CCException&)
	{
		ConsoleWriteL("Corrupted app in CGameContext::RenderClient");
		CDiskUtil::AddCorrupt(1);
	}
}

void CGameContext::Render_FPS(CRenderContext* _pRC, CRC_Util2D* _pUtil, const CClipRect& _Clip, fp32 _FPS,
	fp32 _AverageFPS, CStr _Text)
{
	if (!m_bShowFPS || !m_spWData)
		return;
	CWRes_XFC* pRes = dynamic_cast<CWRes_XFC*>(m_spWData->GetResource(m_spWData->GetResourceIndex_2("XFC:MINIFONT2", nullptr)));
	CRC_Font* pFont = pRes ? pRes->GetFont() : nullptr;
	if (!pFont)
		return;
	const fp32 Triangles = fp32(_pRC->Attrib_GlobalGetVar(20));
	_pRC->Attrib_Disable(2);
	_pRC->Attrib_RasterMode(1);
	const CPixel32 White(0xffffffffu);
	if (m_bSimpleFPS)
	{
		const int x = _Clip.m_Clip.GetWidth() - 150;
		_pUtil->Text(_Clip, pFont, x, 20, CStr("FPS\t\t\t\t: %.2f", _FPS), White);
		_pUtil->Text(_Clip, pFont, x, 30, CStr("Average FPS\t\t: %.2f", _AverageFPS), White);
		_pUtil->Text(_Clip, pFont, x, 40, CStr("Triangle Count\t: %.2f", Triangles), White);
		_pUtil->Text(_Clip, pFont, x, 50, CStr("Triangle Per Sec\t: %d", int(Triangles * _AverageFPS)), White);
		return;
	}
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	const fp32 MB = 1.0f / 1048576.0f;
	const fp32 Free = pMM ? fp32(pMM->GetFreeMem()) * MB : 0.0f;
	const fp32 Largest = pMM ? fp32(pMM->GetLargestFreeMem()) * MB : 0.0f;
	const fp32 Used = pMM ? fp32(pMM->GetUsedMem()) * MB : 0.0f;
	// The heap size is the sum of free and used memory; without a memory manager the figures are
	// zero.
	const fp32 Heap = Free + Used;
	_pUtil->Text(_Clip, pFont, 0, 0,
		CStr("%.2f(%.2f, %d) %s GloH: %0.1f(%0.1f)/%0.1f U %0.1f", _FPS, _AverageFPS, int(Triangles * _AverageFPS),
			_Text.Str(), Free, Largest, Heap, Used),
		White);
}

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
int CGameContext::TranslateScanKey(const CScanKey& _Key, int _iTarget, CScanKey* _pOut)
{
	// A repeat goes to each target that is asked, as a single event with the code bits cleared.
	if (_Key.IsRepeat())
	{
		_pOut[0] = _Key;
		_pOut[0].m_ScanKey32 &= ~uint32(SCANKEY_CODEMASK);
		return 1;
	}
	// Targets are -1 for the front end and the client index otherwise, so keys that are not
	// repeats reach the first client but not the others.
	if (_iTarget > 0)
		return 0;
	_pOut[0] = _Key;
	if (!_Key.IsDown())
		return 1;
	// A press of a listed key yields two events, so _pOut needs room for two: key 28 goes out as
	// itself and again with code 228, the other bits unchanged. A release yields just the key
	// itself.
	static const int s_Map[][2] = {{1, 229}, {28, 228}, {328, 224}, {336, 225}, {331, 226}, {333, 227}};
	for (const auto& Pair : s_Map)
		if (_Key.GetKey8() == Pair[0])
		{
			_pOut[1] = _Key;
			_pOut[1].m_ScanKey32 = (_Key.m_ScanKey32 & ~uint32(SCANKEY_CODEMASK)) | uint32(Pair[1]);
			return 2;
		}
	return 1;
}

bool CGameContext::OnScanKey(const CScanKey& _Key)
{
	CScanKey aEvents[2];
	if (m_spFrontEnd)
	{
		// The front end comes before the clients and can keep a key from them. Both events of a
		// press are delivered even if the first was used, as |= does not stop early.
		const int n = TranslateScanKey(_Key, -1, aEvents);
		bool bUsed = false;
		for (int i = 0; i < n; i++)
			bUsed |= m_spFrontEnd->OnScanKey(aEvents[i]);
		if (bUsed)
			return true;
	}
	for (int c = 0; c < m_lspClients.Len(); c++)
	{
		CWorld_ClientCore* pClient = m_lspClients[c];
		if (!pClient)
			continue;
		const int n = TranslateScanKey(_Key, c, aEvents);
		bool bUsed = false;
		for (int i = 0; i < n; i++)
			bUsed |= pClient->Client_OnScanKey(aEvents[i]);
		if (bUsed)
			return true;
	}
	return false;
}
