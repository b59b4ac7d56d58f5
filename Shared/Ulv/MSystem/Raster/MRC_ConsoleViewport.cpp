/*
 * Lets a camera viewport be driven by console commands, registry settings and direct calls, all of
 * which end in the CRC_Viewport setters. Zooming is split in two: Zoom records a target and
 * restarts the clock, and Refresh has to be called repeatedly to move the field of view there.
 * Create resets that target to 90, so ReadSettings belongs after it if the stored angle is to
 * hold.
 */
#include "Raster/MRC_ConsoleViewport.h"
#include "Misc/MRegistry.h"
#include "MRTC_System.h"

CRC_ConsoleViewport::CRC_ConsoleViewport() : m_bRegistered(false), m_ZoomTarget(90.0f), m_LastRefreshTime(MRTC_GetTime())
{
}

CRC_ConsoleViewport::~CRC_ConsoleViewport()
{
	if (!m_bRegistered)
		return;
	// An exception that escaped a destructor would end the program.
	try
	{
		RemoveFromConsole();
	}
	catch (CCException&)
	{
		// The console went first; there is nothing left to leave.
	}
}

void CRC_ConsoleViewport::Register(CParser& _Parser)
{
	_Parser.RegCommand("vp_fov<f_expr>", &CRC_ConsoleViewport::Con_FOV, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("vp_zoom<f_expr>", &CRC_ConsoleViewport::Con_Zoom, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("vp_aspectratio<f_expr>", &CRC_ConsoleViewport::Con_AspectRatio, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("vp_frontplane<f_expr>", &CRC_ConsoleViewport::Con_FrontPlane, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("vp_backplane<f_expr>", &CRC_ConsoleViewport::Con_BackPlane, eCallType_Args, SCRIPT_TYPE_VOID);
}

void CRC_ConsoleViewport::Create(bool _bAddToConsole)
{
	if (_bAddToConsole && !m_bRegistered)
	{
		AddToConsole();
		// Set only after AddToConsole returns: if it throws, the destructor will not try to leave
		// a console that was never joined.
		m_bRegistered = true;
	}
	m_ZoomTarget = 90.0f;
}

void CRC_ConsoleViewport::Refresh()
{
	const fp64 Now = MRTC_GetTime();
	fp64 dt = Now - m_LastRefreshTime;
	// A clock that steps back counts as no time, and a long pause moves the angle 400 degrees at
	// most.
	dt = (dt < 0.0) ? 0.0 : (dt > 1.0 ? 1.0 : dt);
	const fp32 Step = fp32(dt * 400.0);
	fp32 FOV = GetFOV();
	// The step is capped at the remaining distance, so the target is never overshot: from 90 to 60
	// with dt 0.05 the step is 20, giving 70, then the last 10 lands on 60.
	if (FOV > m_ZoomTarget)
		FOV -= (Step < FOV - m_ZoomTarget) ? Step : FOV - m_ZoomTarget;
	else
		FOV += (Step < m_ZoomTarget - FOV) ? Step : m_ZoomTarget - FOV;
	CRC_Viewport::SetFOV(FOV);
	m_LastRefreshTime = Now;
}

void CRC_ConsoleViewport::ReadSettings(CRegistry* _pReg)
{
	const fp32 FOV = _pReg ? _pReg->GetValuef("VP_FOV", 95.0f) : 95.0f;
	const fp32 Aspect = _pReg ? _pReg->GetValuef("VP_ASPECTRATIO", 1.0f) : 1.0f;
	const fp32 Front = _pReg ? _pReg->GetValuef("VP_FRONTPLANE", 4.0f) : 4.0f;
	const fp32 Back = _pReg ? _pReg->GetValuef("VP_BACKPLANE", 2048.0f) : 2048.0f;
	CRC_Viewport::SetFOV(FOV);
	CRC_Viewport::SetAspectRatio(Aspect);
	// The back plane both before and after the front plane, so that stored planes
	// beyond the current back plane, or before the current front plane, both take.
	CRC_Viewport::SetBackPlane(Back);
	CRC_Viewport::SetFrontPlane(Front);
	CRC_Viewport::SetBackPlane(Back);
	// Without this the next Refresh would glide away from the angle just loaded.
	m_ZoomTarget = FOV;
}

void CRC_ConsoleViewport::WriteSettings(CRegistry* _pReg)
{
	if (!_pReg)
		return;
	// During a glide this stores the angle reached so far, not the target.
	_pReg->SetKeyf("VP_FOV", GetFOV());
	_pReg->SetKeyf("VP_FRONTPLANE", GetFrontPlane());
	_pReg->SetKeyf("VP_BACKPLANE", GetBackPlane());
}

void CRC_ConsoleViewport::SetFOV(fp32 _FOV)
{
	CRC_Viewport::SetFOV(_FOV);
}

void CRC_ConsoleViewport::Zoom(fp32 _FOV)
{
	m_ZoomTarget = _FOV;
	// Time before this call must not count, or the first Refresh could jump.
	m_LastRefreshTime = MRTC_GetTime();
}

void CRC_ConsoleViewport::SetAspectRatio(fp32 _Aspect)
{
	CRC_Viewport::SetAspectRatio(_Aspect);
}

void CRC_ConsoleViewport::SetFrontPlane(fp32 _FrontPlane)
{
	CRC_Viewport::SetFrontPlane(_FrontPlane);
}

void CRC_ConsoleViewport::SetBackPlane(fp32 _BackPlane)
{
	CRC_Viewport::SetBackPlane(_BackPlane);
}

void CRC_ConsoleViewport::Con_FOV(const CScriptArgs& _Args, NumStrValue&)
{
	// Goes through the virtual setter, so an override in a derived class also governs the command.
	SetFOV(_Args.GetFloat(0));
}

void CRC_ConsoleViewport::Con_Zoom(const CScriptArgs& _Args, NumStrValue&)
{
	Zoom(_Args.GetFloat(0));
}

void CRC_ConsoleViewport::Con_AspectRatio(const CScriptArgs& _Args, NumStrValue&)
{
	SetAspectRatio(_Args.GetFloat(0));
}

void CRC_ConsoleViewport::Con_FrontPlane(const CScriptArgs& _Args, NumStrValue&)
{
	// To move both planes beyond the current back plane, vp_backplane has to be given first.
	SetFrontPlane(_Args.GetFloat(0));
}

void CRC_ConsoleViewport::Con_BackPlane(const CScriptArgs& _Args, NumStrValue&)
{
	SetBackPlane(_Args.GetFloat(0));
}
