// The world client's frame: timing graphs, the frame fraction between two server
// ticks, the 2-D and 3-D passes, camera and viewport queries, the renderer engine and
// the view enumeration it calls back, debug drawing, the two loading screens and the
// wall-mark helpers.
#include "WClientClass.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRenderContext.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "MRC_Util2D.h"
#include "WClass.h"
#include "WMapData.h"
#include "XREngineImpl.h"
#include "XRSceneGraph.h"
#include "XRSurfaceContext.h"
#include "XRWallmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
constexpr fp64 TICK = 0.05;

fp64 Seconds()
{
	return std::chrono::duration<fp64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Restores a render-context global variable on every exit.
class CGlobalVarScope
{
	CRenderContext* m_pRC;
	int m_Var;
	int m_Saved;

public:
	CGlobalVarScope(CRenderContext* _pRC, int _Var, int _Value) : m_pRC(_pRC), m_Var(_Var), m_Saved(_pRC->Attrib_GlobalGetVar(_Var))
	{
		_pRC->Attrib_GlobalSetVar(_Var, _Value);
	}
	~CGlobalVarScope() { m_pRC->Attrib_GlobalSetVar(m_Var, m_Saved); }
	CGlobalVarScope(const CGlobalVarScope&) = delete;
	CGlobalVarScope& operator=(const CGlobalVarScope&) = delete;
};

// Clears the client's current render context on every exit of Render.
class CCurrentRCScope
{
	CRenderContext*& m_pRC;

public:
	CCurrentRCScope(CRenderContext*& _pSlot, CRenderContext* _pRC) : m_pRC(_pSlot) { m_pRC = _pRC; }
	~CCurrentRCScope() { m_pRC = nullptr; }
	CCurrentRCScope(const CCurrentRCScope&) = delete;
	CCurrentRCScope& operator=(const CCurrentRCScope&) = delete;
};

// A rotation of _Turns whole turns about axis _iAxis (0 = X, 1 = Y).
CMat4Dfp32 Rotation(int _iAxis, fp32 _Turns)
{
	CMat4Dfp32 M;
	M.Unit();
	const fp32 a = _Turns * 2.0f * fp32(M_PI);
	const fp32 c = std::cos(a);
	const fp32 s = std::sin(a);
	// The two affected rows are taken in cyclic order, Y and Z for axis 0 and Z and X for axis 1,
	// which keeps the sense of rotation the same for both. A quarter turn about X turns row 1 into
	// +Z and row 2 into -Y.
	const int i = (_iAxis == 0) ? 1 : 2;
	const int j = (_iAxis == 0) ? 2 : 0;
	M.k[i][i] = c;
	M.k[i][j] = s;
	M.k[j][i] = -s;
	M.k[j][j] = c;
	return M;
}

CVec3Dfp32 Normalized(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : _v;
}
} // namespace

// ---------------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------------
namespace
{
// Blends the position by _p and the axes by _r, then rebuilds an orthonormal basis, because
// blended axes need not be of unit length or at right angles. Row 0 keeps its blended direction,
// row 2 is the normal of rows 0 and 1, and row 1 follows from those two. All input is read before
// _Out is written, so _Out may be one of the inputs.
void InterpolateRows(const CMat4Dfp32& _A, const CMat4Dfp32& _B, CMat4Dfp32& _Out, fp32 _p, fp32 _r)
{
	const CVec3Dfp32 Pos = _A.GetRow(3) + (_B.GetRow(3) - _A.GetRow(3)) * _p;
	const CVec3Dfp32 Row0 = Normalized(_A.GetRow(0) + (_B.GetRow(0) - _A.GetRow(0)) * _r);
	const CVec3Dfp32 Row1t = _A.GetRow(1) + (_B.GetRow(1) - _A.GetRow(1)) * _r;
	CVec3Dfp32 Row2;
	Row0.CrossProduct(Row1t, Row2);
	Row2 = Normalized(Row2);
	CVec3Dfp32 Row1;
	Row2.CrossProduct(Row0, Row1);
	_Out.Unit();
	_Out.SetRow(0, Row0);
	_Out.SetRow(1, Row1);
	_Out.SetRow(2, Row2);
	_Out.SetRow(3, Pos);
	for (int i = 0; i < 3; i++)
		_Out.k[i][3] = 0.0f;
	_Out.k[3][3] = 1.0f;
}

// For a maximum of 2.5, an input of 3 gives (3 - 0.5 + 2.5) / 2 = 2.5, and an input of -1 gives (1
// - 3.5 + 2.5) / 2 = 0.
fp32 Clamp(fp32 _x, fp32 _Max)
{
	// (|x| - |x - max| + max) / 2 is x held to 0 .. max.
	return (std::fabs(_x) - std::fabs(_x - _Max) + _Max) * 0.5f;
}
} // namespace

// Fractions above 1 extrapolate past _To: the position by up to 2.5 steps, the axes by only 1.5.
// Identical matrices are copied, which skips the blend and returns them bit for bit.
void CWorld_ClientCore::Interpolate2(const CMat4Dfp32& _From, const CMat4Dfp32& _To, CMat4Dfp32& _Out, fp32 _x)
{
	bool bEqual = true;
	for (int r = 0; r < 4 && bEqual; r++)
		for (int c = 0; c < 4; c++)
			if (_From.k[r][c] != _To.k[r][c])
			{
				bEqual = false;
				break;
			}
	// 65536 is 256 squared: a step longer than 256 units is taken as a jump, and the object stays
	// at _From for the whole fraction instead of sliding across the gap.
	if (bEqual || (_To.GetRow(3) - _From.GetRow(3)).LengthSqr() > 65536.0f)
	{
		_Out = _From;
		return;
	}
	InterpolateRows(_From, _To, _Out, Clamp(_x, 2.5f), Clamp(_x, 1.5f));
}

void CWorld_ClientCore::Interpolate(const CMat4Dfp32& _From, const CMat4Dfp32& _To, CMat4Dfp32& _Out, fp32 _x)
{
	const fp32 x = Clamp(_x, 1.5f);
	InterpolateRows(_From, _To, _Out, x, x);
}

// ---------------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------------
CXR_Engine* CWorld_ClientCore::Render_GetEngine()
{
	if (m_Mode == MODE_LIGHT)
		ThrowError("Render_GetEngine", "Invalid operation on client mirror.");
	if (!m_spEngine)
	{
		TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject("CXR_EngineImpl"));
		TPtr<CXR_Engine> spEngine(dynamic_cast<CXR_Engine*>(spObj.Get()));
		if (!spEngine)
			ThrowError("Render", "Unable to create engine-object.");
		spEngine->Create(m_MaxRecurse, this);
		spEngine->SetVarf(XR_ENGINE_LIGHTSCALE, 0.5f);
		if (m_Mode & 0x10)
			spEngine->SetVar(XR_ENGINE_NORENDERTOTEXTURE, 1);
		m_spEngine = spEngine;
	}
	return m_spEngine;
}

// ---------------------------------------------------------------------------------
// Camera and viewport
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Render_GetCamera(CMat4Dfp32& _Camera)
{
	_Camera.Unit();
	CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
	Msg.m_pData = &_Camera;
	Msg.m_DataSize = int32(sizeof(_Camera));
	if (ClientMessage_SendToObject(Msg, m_iPlayerObj))
		return;
	CWObject_Client* pObj = ClientObject_Get(m_iPlayerObj);
	if (!pObj)
		return;
	CMat4Dfp32 M;
	// Capped at 1, so this camera stops at the linked position when a tick is late, while
	// Interpolate2 itself would run on beyond it.
	Interpolate2(pObj->m_LastPos, pObj->m_LinkedPos, M, std::min(m_FrameFrac, 1.0f));
	// Objects look along +X with Z up; the camera looks along +Z.
	CMat4Dfp32 Tmp;
	// Together the turns give the camera the object's -Y, -Z and +X as its rows 0, 1 and 2, that
	// is right, down and forward. The rotations stand on the left of the product, so row 3, the
	// position, passes through unchanged.
	Rotation(0, -0.25f).Multiply(M, Tmp);
	Rotation(1, 0.25f).Multiply(Tmp, _Camera);
}

int CWorld_ClientCore::Render_GetViewport(CRC_Viewport& _VP)
{
	CWObject_Message Msg(OBJSYSMSG_GETVIEWPORT);
	Msg.m_pData = &_VP;
	Msg.m_DataSize = int32(sizeof(_VP));
	// The player object is asked first and the game object only if it gives no answer. If both are
	// silent, the caller's own viewport stands and 0 is returned; m_LastViewport is recorded in
	// either case.
	int Result = int(ClientMessage_SendToObject(Msg, m_iPlayerObj));
	if (!Result)
		Result = int(ClientMessage_SendToObject(Msg, m_iGameObj));
	m_LastViewport = _VP;
	return Result;
}

void CWorld_ClientCore::Render_SetViewport()
{
	if (!m_pRender)
		return;
	CRC_Viewport VP = *m_pRender->Viewport_Get();
	Render_GetViewport(VP);
	m_pRender->Viewport_Set(&VP);
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
CRC_Font* CWorld_ClientCore::Render_GetMiniFont()
{
	if (!m_spClientMapData)
		return nullptr;
	const int iFont = m_spClientMapData->GetResourceIndex_XFC("MINIFONT2");
	return iFont > 0 ? m_spClientMapData->GetResource_XFC(iFont) : nullptr;
}

// The steps depend on each other: the engine and m_pRender must be set before anything draws, the
// frame fraction before the passes that use it, and m_LastCamera before the wires and the
// listener, which read it.
void CWorld_ClientCore::Render(CRenderContext* _pRC, int, const CRC_Viewport& _2DViewport, fp32 _DemoFrac, bool _bLoading)
{
	MSCOPE(CWorld_ClientCore::Render, WORLD_CLIENT);
	if (!_pRC)
		return;
	// 1. The 3-D viewport of this frame.
	m_3DViewport = *_pRC->Viewport_Get();

	// 2. Command latency and frame time.
	const fp64 Now = GetTime();
	{
		CCmdQueue* pQueue = m_spPlayer ? m_spPlayer->m_spCmdQueue.Get() : nullptr;
		const fp32 Latency =
			pQueue ? fp32(pQueue->GetTotalCmdTime() + (Now - m_LastCmdTime) + pQueue->m_GetTimeLeft) : fp32(Now - m_LastCmdTime);
		PerfGraph_Plot(0, Latency, (Latency > 0.0f) ? CPixel32(0xFFFF0000) : CPixel32(0xFFFFFF00));
		PerfGraph_Plot(1, fp32(Now - m_LastRenderCall), CPixel32(0xFF00FF00));
		// Updated ahead of the loading branch, so loading frames count too and the first world
		// frame after them does not plot the whole loading time as one interval.
		m_LastRenderCall = Now;
	}

	// 3.
	CXR_Engine* pEngine = Render_GetEngine();
	pEngine->Engine_SetRenderTarget(_pRC);
	CCurrentRCScope CurrentRC(m_pRender, _pRC);

	// 4. Loading screens and precaching.
	if (_bLoading || m_PrecachePhase != 0 || !Client_IsReady())
	{
		Render_Loading(_pRC, _2DViewport, _bLoading);
		return;
	}
	// The statistics count the frames that draw the world, with their time.
	m_nStatRenders++;
	// Adds the elapsed time in its destructor, so an exception in a pass still leaves count and
	// total in step.
	struct CRenderTimer
	{
		fp64& m_rTotal;
		fp64 m_Start;
		~CRenderTimer() { m_rTotal += MRTC_GetTime() - m_Start; }
	} RenderTimer {m_StatRenderTotal, MRTC_GetTime()};

	// 5. The frame fraction, in ticks.
	fp32 f = 0.0f;
	// The scaled time is held to -100 .. 500 seconds before the division, which gives fractions
	// from -2000 to 10000. With 0.03 s since the frame clock at time scale 1, f is 0.6.
	// Interpolate and Interpolate2 apply their own, much narrower limits.
	if (m_DemoState != 2)
		f = fp32(std::max(-100.0, std::min(500.0, (Now - m_FrameClock) * fp64(m_TimeScale))) / TICK);
	else
		f = _DemoFrac;
	// Comes last so that a pause also overrides the fraction of a demo.
	if (m_Mode & MODE_PAUSED)
		f = 0.0f;
	// The same moment in three forms: ticks, seconds since the tick, and absolute game time. For f
	// = 0.5 at game time 12 these are 0.5, 0.025 and 12.025.
	m_FrameFrac = f;
	m_RenderTime = fp32(TICK * f);
	m_FrameRenderTime = fp64(GetGameTime()) + TICK * fp64(f);

	// 6.
	if (m_DebugFlags & CLIENT_DEBUG_FRAMETIMING)
		ConsoleWrite(CStr("Tick %d, RT %f, LFT %f, FP %f, TS %f, GT %f => %f", m_GameTick, Now, m_FrameClock, fp64(m_TickLength),
			fp64(m_TimeScale), TICK, fp64(f)));

	// 7.
	if (!(m_DebugFlags & CLIENT_DEBUG_NO2D))
		Render_2DPass(_pRC, _2DViewport, false);

	// 8. The world.
	CWObject_Client* pPlayer = ClientObject_Get(m_iPlayerObj);
	// A game object is needed in all cases; the player's SHOWWORLD flag overrides only the hidden
	// state.
	if (Game_GetObject() >= 0 && (!Render_IsWorldHidden() || (pPlayer && (pPlayer->m_ClientFlags & CLIENTFLAGS_SHOWWORLD))))
	{
		CMat4Dfp32 Camera;
		Render_GetCamera(Camera);
		// Kept after the frame for the debug wires, the listener and the sound distance tests.
		// When the world is not drawn, it still holds the camera of the last drawn one.
		m_LastCamera = Camera;
		_pRC->Viewport_Push();
		struct CPop
		{
			CRenderContext* m_pRC;
			~CPop() { m_pRC->Viewport_Pop(); }
		} Pop {_pRC};
		Render_SetViewport();
		Render_World(_pRC, Camera, f);
		Render_PostWorld(m_3DViewport);
		Render_ObjectPerfGraphs(_pRC, Camera);
	}
	Object_SetActiveClientCopy(m_iPlayerObj, 0);

	// 9. Debug wires.
	if (m_PhysRenderMask && m_spWireContainer)
	{
		_pRC->Matrix_Push();
		_pRC->Attrib_Push();
		CMat4Dfp32 Inv;
		m_LastCamera.InverseOrthogonal(Inv);
		_pRC->Matrix_Set(Inv);
		if (m_spCapture)
			if (TPtr<CCaptureBuffer> spBuffer = m_spCapture->GetCaptureBuffer())
				spBuffer->Render(_pRC);
		m_spWireContainer->Render(_pRC);
		_pRC->Attrib_Pop();
		_pRC->Matrix_Pop();
	}

	// 10.
	if (!(m_DebugFlags & CLIENT_DEBUG_NO2D))
		Render_2DPass(_pRC, _2DViewport, true);

	// 11.
	Render_PlaceListener();
}

void CWorld_ClientCore::Render_2DPass(CRenderContext* _pRC, const CRC_Viewport& _2DViewport, bool _bOverlay)
{
	_pRC->Viewport_Push();
	struct CPop
	{
		CRenderContext* m_pRC;
		~CPop() { m_pRC->Viewport_Pop(); }
	} Pop {_pRC};
	CRC_Viewport VP = _2DViewport;
	_pRC->Viewport_Set(&VP);
	Render_SetViewport();
	if (_bOverlay)
		Render_Overlay(m_3DViewport);
	else
		Render_PreWorld(m_3DViewport);
}

void CWorld_ClientCore::Render_Loading(CRenderContext* _pRC, const CRC_Viewport& _2DViewport, bool _bLoading)
{
	CXR_Engine* pEngine = Render_GetEngine();
	CRC_Viewport VP = _2DViewport;
	_pRC->Viewport_Set(&VP);
	_pRC->Attrib_Push();
	// Created on the first loading frame and then reused. Render_Precache, Render_ChangeLevel and
	// Render_LoadingText draw through it and rely on the Begin and End made here.
	if (!m_spUtil2D)
		m_spUtil2D = new CRC_Util2D;
	// An exception ends the 2-D frame, closes the engine's vertex-buffer list and pops
	// the attributes, so the next frame starts clean.
	struct CEnd
	{
		CRenderContext* m_pRC;
		CRC_Util2D* m_pUtil;
		CXR_Engine* m_pEngine;
		// Each flag is true while its Begin still needs its End. The normal path clears a flag
		// before it calls End, so the destructor does not close anything twice, even if that End
		// throws.
		bool m_bVBM = false;
		bool m_bBegun = false;
		~CEnd()
		{
			if (m_bBegun)
				m_pUtil->End();
			if (m_bVBM)
				m_pEngine->VBM_End();
			m_pRC->Attrib_Pop();
		}
	} End {_pRC, m_spUtil2D.Get(), pEngine};
	_pRC->Attrib_Disable(6);
	_pRC->Attrib_RasterMode(1);
	pEngine->VBM_Begin();
	End.m_bVBM = true;
	const CRct Rect = _pRC->Viewport_Get()->GetViewRect();
	m_spUtil2D->Begin(_pRC, _pRC->Viewport_Get(), pEngine->GetVBM());
	End.m_bBegun = true;
	// The loading screens draw in 640 x 480 coordinates. On a 1280 x 960 view the scale is 2, and
	// text placed at 20, 100 appears at 40, 200.
	m_spUtil2D->SetCoordinateScale(CVec2Dfp32(fp32(Rect.GetWidth()) / 640.0f, fp32(Rect.GetHeight()) / 480.0f));
	if (m_PrecachePhase != 0 && !_bLoading)
	{
		Precache_Perform(0.1);
		Render_Precache();
	}
	else
		Render_ChangeLevel();
	End.m_bBegun = false;
	m_spUtil2D->End();
	End.m_bVBM = false;
	pEngine->VBM_End();
	pEngine->VBM_Render(0);
}

void CWorld_ClientCore::Render_World(CRenderContext* _pRC, const CMat4Dfp32& _Camera, fp32 _Frac)
{
	MSCOPE(CWorld_ClientCore::Render_World, WORLD_CLIENT);
	try
	{
		CXR_Engine* pEngine = Render_GetEngine();
		CGlobalVarScope Var5(_pRC, CRC_GLOBALVAR_FLAG5, Render_GetWorldGlobalVar5());
		m_FrameFrac = _Frac;
		m_FrameRenderTime = fp64(GetGameTime()) + TICK * fp64(_Frac);
		m_EngineRenderTime = m_FrameRenderTime;
		// The engine's float time restarts every 10000 seconds so that it keeps its
		// precision.
		const fp64 n = std::round(m_FrameRenderTime * 0.0001 - 0.5);
		// n is the number of full spans gone by. At 25000 s it is round(2.5 - 0.5) = 2, and the
		// engine receives 5000. The subtraction is made in double precision, ahead of the cast.
		pEngine->SetVarf(XR_ENGINE_RENDERTIME, fp32(m_FrameRenderTime - 10000.0 * n));
		if (CRC_Font* pFont = Render_GetMiniFont())
			pEngine->SetDebugFont(pFont);
		pEngine->Engine_Render(_pRC, _Camera, m_spSceneGraph.Get());
	}
	catch (CCException&)
	{
		ThrowError("CWorld_ClientCore::Render", "Exception during world-rendering.");
	}
}

// ---------------------------------------------------------------------------------
// View enumeration
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::EngineClient_EnumerateView(CXR_Engine* _pEngine, int, int _Pass)
{
	MSCOPE(CWorld_ClientCore::Render_EnumerateView, WORLD_CLIENT);
	if (!m_pSceneGraph || !m_spSceneGraph)
		return;
	try
	{
		const fp64 t0 = Seconds();
		// 1. The objects of the pass.
		m_nRenderObj = 0;
		if (_Pass == XR_ENGINE_PASS_VIEWCLIP)
		{
			if (m_spViewClipPool)
			{
				m_nRenderObj = m_spViewClipPool->EnumAll(m_liRenderObj.data(), MAX_RENDER_OBJECTS);
				std::sort(m_liRenderObj.begin(), m_liRenderObj.begin() + m_nRenderObj);
			}
			// Counted in the view-clip pass and not again in the normal one, so stamps from both
			// passes compare as the same frame.
			m_PerfGraphFrame++;
		}
		else if (_Pass == XR_ENGINE_PASS_NORMAL)
		{
			// The PVS of the point the engine's current view is seen from.
			CXR_ViewContext* pVC = _pEngine->GetVC();
			// Row 3 is the position. The engine's own view is used because it may differ from the
			// main camera, which serves only when there is no view context.
			const CVec3Dfp32 Eye = pVC ? pVC->GetCamera().GetRow(3) : m_LastCamera.GetRow(3);
			const uint8* pPVS = m_pSceneGraph->SceneGraph_PVSLock(0, Eye);
			// Releases the lock at the end of this block, before any render handler runs, and also
			// if the enumeration throws.
			struct CRelease
			{
				CXR_SceneGraphInterface* m_pSG;
				const uint8* m_pPVS;
				~CRelease()
				{
					if (m_pPVS)
						m_pSG->SceneGraph_PVSRelease(m_pPVS);
				}
			} Release {m_pSceneGraph, pPVS};
			if (pPVS)
				m_nRenderObj = m_spSceneGraph->SceneGraph_EnumeratePVS(pPVS, m_liRenderObj.data(), MAX_RENDER_OBJECTS, nullptr, 0);
		}
		const fp64 tEnum = Seconds() - t0;

		// 2, 3. Each object's render handler.
		const bool bGraphs = m_bPerfGraph && !m_lObjectPerfGraphs.empty();
		for (int i = 0; i < m_nRenderObj; i++)
		{
			const int iObj = m_liRenderObj[size_t(i)];
			CWObject_Client* pObj = ClientObject_Get(iObj);
			if (!pObj || !pObj->m_pRTC)
				continue;
			if (pObj->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE)
				continue;
			// An object belongs to one kind of pass: flagged ones to the view-clip pass, the rest
			// to the normal pass. One found both in the pool and in the PVS is therefore not drawn
			// by both.
			const bool bViewClipObj = (pObj->m_ClientFlags & CLIENTFLAGS_VIEWCLIP) != 0;
			if (bViewClipObj != (_Pass == XR_ENGINE_PASS_VIEWCLIP))
				continue;
			const fp64 t1 = Seconds();
			const int iClass = pObj->m_iClass;
			pObj->m_pRTC->m_pfnOnClientRender(pObj, this, _pEngine);
			const fp64 t = Seconds() - t1;
			Statistics_AddClass(iClass, t, true);
			if (bGraphs && iObj < int(m_lObjectPerfGraphs.size()))
			{
				CWC_ObjectPerfGraph& Graph = m_lObjectPerfGraphs[size_t(iObj)];
				Graph.m_LastTime = t;
				// What is left of a budget of one millisecond: 0.0004 s spent leaves 0.0006, and
				// anything over 0.001 leaves 0.
				const fp64 v = std::clamp(0.001 - t, 0.0, 1.0);
				if (Graph.m_spGraph[0])
					Graph.m_spGraph[0]->Plot2(fp32(t), fp32(v), CPixel32(0x6F4040FF), CPixel32(0x3F000000));
				Graph.m_LastFrame = m_PerfGraphFrame;
			}
			if (m_PhysRenderMask && m_pPhysPrimModel)
			{
				// The physics primitives of every copy in the chain.
				CXR_AnimStateRec Anim;
				Anim.m_Anim0 = int16(pObj->m_PhysState.m_PhysFlags);
				Anim.m_iObject = iObj;
				CMat4Dfp32 M;
				Interpolate2(pObj->m_LastPos, pObj->m_LinkedPos, M, m_FrameFrac);
				_pEngine->Render_AddModel(m_pPhysPrimModel, M, &Anim);
				for (CWObject_Client* pCopy = pObj->m_spNext.Get(); pCopy; pCopy = pCopy->m_spNext.Get())
					_pEngine->Render_AddModel(m_pPhysPrimModel, pCopy->m_LinkedPos, &Anim);
			}
		}

		// 4. Objects not drawn in this frame show no time.
		if (_Pass == XR_ENGINE_PASS_NORMAL && bGraphs)
			for (CWC_ObjectPerfGraph& Graph : m_lObjectPerfGraphs)
				if (Graph.m_LastFrame != m_PerfGraphFrame)
				{
					// Done in the normal pass, because an object absent from the view-clip pass
					// may still be drawn in this one. The zero sample gives idle graphs an entry
					// for this frame too.
					if (Graph.m_spGraph[0])
						Graph.m_spGraph[0]->Plot(0.0f, CPixel32(0xFF101060));
					Graph.m_LastTime = 0.0;
				}

		// 5, 6.
		const fp64 tAll = Seconds() - t0;
		if (m_DebugFlags & CLIENT_DEBUG_OBJECTCOUNT)
		{
			CXR_ViewContextImpl* pVC = dynamic_cast<CXR_ViewContextImpl*>(_pEngine->GetVC());
			const int nModels = pVC ? pVC->m_nObjects : 0;
			ConsoleWrite(CStr("%d objects in PVS. %d models.", m_nRenderObj, nModels));
		}
		if (m_DebugFlags & CLIENT_DEBUG_ENUMTIME)
			ConsoleWrite(CStr("OnClientRender %f ms (%f PVS Enum)", tAll * 1000.0, tEnum * 1000.0));
		m_StatRenderTime += tAll;
	}
	catch (CCException&)
	{
		ThrowError("CWorld_ClientCore::Render_EnumerateView", "Exception during view-enumeration.");
	}
}

// Moves the engine time forward only, and by less than 5 ms per call. From 10.000, a clock of
// 10.003 is taken over, while 10.010 or 9.999 leaves it as it is.
void CWorld_ClientCore::EngineClient_RefreshView(CXR_Engine*, int)
{
	const fp64 Now = GetTime();
	if (Now >= m_EngineRenderTime && Now - m_EngineRenderTime < 0.005)
		m_EngineRenderTime = Now;
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Render_ObjectPerfGraphs(CRenderContext* _pRC, const CMat4Dfp32& _Camera)
{
	// Must run after Engine_Render, whose view callbacks measure the times and stamp the entries
	// shown here.
	if (!m_bPerfGraph || m_lObjectPerfGraphs.empty())
		return;
	CRC_Font* pFont = Render_GetMiniFont();
	if (!pFont)
		return;
	CMat4Dfp32 InvCamera;
	_Camera.InverseOrthogonal(InvCamera);
	_pRC->Matrix_Push();
	_pRC->Attrib_Push();
	struct CPop
	{
		CRenderContext* m_pRC;
		~CPop()
		{
			m_pRC->Attrib_Pop();
			m_pRC->Matrix_Pop();
		}
	} Pop {_pRC};
	_pRC->Attrib_Disable(0x806);
	_pRC->Matrix_Set(InvCamera);
	const CVec3Dfp32 CamPos = _Camera.GetRow(3);
	// Text faces the camera: its right and down axes.
	const CVec3Dfp32 Right = _Camera.GetRow(0);
	const CVec3Dfp32 Down = _Camera.GetRow(1);
	const CVec2Dfp32 Size(8.0f, 8.0f);
	const CVec2Dfp32 ClipMin(-1e6f, -1e6f);
	const CVec2Dfp32 ClipMax(1e6f, 1e6f);
	for (size_t i = 0; i < m_lObjectPerfGraphs.size(); i++)
	{
		const CWC_ObjectPerfGraph& Graph = m_lObjectPerfGraphs[i];
		if (Graph.m_LastFrame != m_PerfGraphFrame)
			continue;
		// The list is indexed by object, so i is also the object index.
		CWObject_Client* pObj = ClientObject_Get(int(i));
		if (!pObj)
			continue;
		const CBox3Dfp32 Box = pObj->GetAbsVisBoundBox();
		// The label sits 8 units above the middle of the box top, and 40 above it for a player.
		// With a top at z = 72 that is 80 or 112.
		CVec3Dfp32 Top((Box.m_Min.x + Box.m_Max.x) * 0.5f, (Box.m_Min.y + Box.m_Max.y) * 0.5f, Box.m_Max.z + 8.0f);
		if (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER)
			Top.z += 32.0f;
		const fp32 Dist = (Top - CamPos).Length();
		if (Dist > 512.0f)
			continue;
		// The object's last measured time, in microseconds.
		const CStr Line("%.0f", Graph.m_LastTime * 1000000.0);
		pFont->Render(_pRC, Top, Right, Down, Line, Size, CPixel32(0x6F4040FF), ClipMin, ClipMax);
		// Closer in, the entry's two graphs below the label, facing the camera as the
		// text does.
		if (Dist <= 384.0f)
		{
			CMat4Dfp32 Face;
			Face.Unit();
			Face.SetRow(0, Right);
			Face.SetRow(1, Down);
			Face.SetRow(2, _Camera.GetRow(2));
			Face.SetRow(3, Top);
			for (int g = 0; g < 2; g++)
				if (Graph.m_spGraph[g])
					Graph.m_spGraph[g]->Render(_pRC, CVec2Dfp32(fp32(16 * g), -16.0f), Face);
		}
	}
}

void CWorld_ClientCore::Render_Precache()
{
	if (!m_spUtil2D)
		return;
	const CClipRect Clip(0, 0, 640, 480);
	m_spUtil2D->SetTexture(0);
	m_spUtil2D->Rect(Clip, CRct(0, 0, 640, 480), CPixel32(0xFF080C20));
	Render_LoadingText(20, 100, CStr("Precaching..."));
	Render_LoadingText(20, 110, CStr("Texture %d", m_PrecacheItem));
}

// Without the font the line is left out, while the background of the screen has already been
// drawn. The font comes from the client map data, which may not be there during a level change.
void CWorld_ClientCore::Render_LoadingText(int _x, int _y, const CStr& _Text)
{
	CRC_Font* pFont = Render_GetMiniFont();
	if (!pFont || !m_spUtil2D)
		return;
	m_spUtil2D->Text(CClipRect(0, 0, 640, 480), pFont, _x, _y, _Text, CPixel32(0xFF7F7F7F));
}

void CWorld_ClientCore::Render_ChangeLevel()
{
	if (!m_spUtil2D)
		return;
	const CClipRect Clip(0, 0, 640, 480);
	m_spUtil2D->SetTexture(0);
	m_spUtil2D->Rect(Clip, CRct(0, 0, 640, 480), CPixel32(0xFF0C0820));
	Render_LoadingText(20, 100, CStr("Receiving game-state..."));
	const int nResources = m_spMapData ? m_spMapData->GetNumResources() : 0;
	Render_LoadingText(20, 110, (m_State == STATE_WORLD) ? CStr("Resources %d/%d", m_iLastResource, nResources) : CStr("Player info"));
}

// ---------------------------------------------------------------------------------
// Wall marks
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Wallmark_Create(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance, int _Flags,
	int)
{
	// With no interface or no valid context the request is dropped without an error, so callers
	// need no test of their own.
	if (m_pWallmarkInterface && m_iWallmarkContext >= 0)
		m_pWallmarkInterface->Wallmark_Create_3(_Desc, _Pos, _Tolerance, _Flags);
}

void CWorld_ClientCore::Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance,
	int _Flags, int)
{
	if (m_pWallmarkInterface && m_iWallmarkContext >= 0)
		m_pWallmarkInterface->Wallmark_CreateTemp(_Desc, _Pos, _Tolerance, _Flags);
}

void CWorld_ClientCore::Wallmark_CreateFromSurface(const CMat4Dfp32& _Pos, fp32 _Size, fp32 _Tolerance,
	const char* _pSurface, int _Flags)
{
	if (!m_pWallmarkInterface || !_pSurface)
		return;
	// Looks at m_spEngine directly, as Render_GetEngine would create an engine, or throw on a
	// light client, just for a wall mark.
	if (!m_spEngine || !m_spEngine->GetVar(XR_ENGINE_WALLMARKS))
		return;
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		return;
	CXR_WallmarkDesc Desc;
	Desc.m_SpawnTime = 0.0f;
	Desc.m_Reserved = 10.0f;
	Desc.m_SurfaceID = spSC->GetSurfaceID(_pSurface);
	for (int32& Param : Desc.m_SurfaceParam)
		Param = 0;
	Desc.m_Flags = 0;
	Desc.m_Size = _Size;
	Desc.m_Color = CPixel32(0u);
	Wallmark_Create(Desc, _Pos, _Tolerance, _Flags, 0);
}
