// CRC_ConsoleViewport: a camera viewport whose field of view, aspect ratio and clip
// planes can be set from the console ("vp_" commands), whose field of view glides to a
// zoom target at 400 degrees a second, and which loads and stores its settings as
// "VP_" registry keys. Main thread only.
#ifndef MRC_CONSOLEVIEWPORT_H
#define MRC_CONSOLEVIEWPORT_H

#include "Misc/MConsole.h"
#include "Raster/MRC_Viewport.h"

class CRegistry;

class CRC_ConsoleViewport : public CConsoleClient, public CRC_Viewport
{
protected:
	bool m_bRegistered;     // a client of "SYSTEM.CONSOLE", removed on destruction
	fp32 m_ZoomTarget;      // the field of view Refresh moves towards
	fp64 m_LastRefreshTime; // seconds (MRTC_GetTime) of the last Refresh or Zoom

	void Con_FOV(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Zoom(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_AspectRatio(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_FrontPlane(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_BackPlane(const CScriptArgs& _Args, NumStrValue& _Result);

public:
	// Allocated as a reference-counted object (the viewport's own forms are for its
	// copies inside render contexts).
	using CConsoleClient::operator new;
	using CConsoleClient::operator delete;

	// The viewport's defaults, not registered, zoom target 90.
	CRC_ConsoleViewport();
	// Leaves the console when Create joined it.
	~CRC_ConsoleViewport();

	// "vp_fov", "vp_zoom", "vp_aspectratio", "vp_frontplane", "vp_backplane", each
	// taking one float expression.
	void Register(CParser& _Parser) override;

	// Joins "SYSTEM.CONSOLE" when _bAddToConsole (CCException "No console available."
	// when there is none); the zoom target becomes 90.
	virtual void Create(bool _bAddToConsole);
	// Moves the field of view towards the zoom target by at most 400 degrees a second
	// of the time since the last refresh (at most one second counts).
	virtual void Refresh();
	// "VP_FOV" (95), "VP_ASPECTRATIO" (1), "VP_FRONTPLANE" (4), "VP_BACKPLANE" (2048);
	// the zoom target becomes the field of view read. A null node reads the defaults.
	virtual void ReadSettings(CRegistry* _pReg);
	// "VP_FOV", "VP_FRONTPLANE" and "VP_BACKPLANE"; the aspect ratio is not stored.
	virtual void WriteSettings(CRegistry* _pReg);
	// At once; the zoom target stays, so later refreshes glide back to it.
	virtual void SetFOV(fp32 _FOV);
	// A new zoom target, gliding from now.
	virtual void Zoom(fp32 _FOV);
	virtual void SetAspectRatio(fp32 _Aspect);
	// A front plane at or beyond the back plane is ignored, as the viewport does.
	virtual void SetFrontPlane(fp32 _FrontPlane);
	virtual void SetBackPlane(fp32 _BackPlane);

	fp32 GetZoomTarget() const { return m_ZoomTarget; }
	bool IsRegistered() const { return m_bRegistered; }
};

#endif
